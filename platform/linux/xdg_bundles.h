#pragma once

#include <memory>

#include "platform/bundles.h"

namespace tamsel::linuxdesk {

/// An application's bundle is its desktop entry; the walk visits the real
/// file system and counts as bundles the application entries that are not
/// Hidden and not replaced by the same entry in an earlier folder. A program file opened as a bundle is its
/// own executable.
std::unique_ptr<platform::Bundles> makeXdgBundles();

}  // namespace tamsel::linuxdesk
