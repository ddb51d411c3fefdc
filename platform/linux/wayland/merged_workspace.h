// Running applications of XWayland and of the accessibility bus together, X11 first.
#pragma once

#include <memory>

#include "platform/workspace.h"

namespace tamsel::linuxdesk {

/// Where XWayland serves a compositor without an adapter: `x11` knows the X
/// applications (their front, activation and names) and `others` adds the
/// native Wayland ones it cannot see, listed after them. Everything but the
/// list and single look-ups is `x11`'s.
std::unique_ptr<platform::Workspace> mergeWorkspaces(std::unique_ptr<platform::Workspace> x11,
                                                     std::unique_ptr<platform::Workspace> others);

}  // namespace tamsel::linuxdesk
