// The bundles service: desktop entries as application bundles, and a program file as its own.
#pragma once

#include <memory>

#include "platform/bundles.h"
#include "platform/linux/x11/connection.h"

namespace tamsel::linuxdesk {

/// An application's bundle is its desktop entry; the walk visits the real
/// file system and counts as bundles the application entries that are not
/// Hidden and not replaced by the same entry in an earlier folder. A program
/// file opened as a bundle is its own executable. Running applications are
/// matched to entries also by what their windows on `x` say (none: by
/// process facts alone).
std::unique_ptr<platform::Bundles> makeXdgBundles(std::shared_ptr<X11Connection> x = nullptr);

}  // namespace tamsel::linuxdesk
