// The workspace service on a wlroots compositor: running applications are the owners of its windows.
#pragma once

#include <memory>

#include "platform/linux/wayland/sway_compositor.h"
#include "platform/workspace.h"

namespace tamsel::linuxdesk {

/// Running applications are the processes that own the compositor's
/// windows; the front one owns the focused window; activating focuses the
/// application's frontmost window through the compositor.
std::unique_ptr<platform::Workspace> makeWlrootsWorkspace(std::shared_ptr<SwayCompositor> compositor);

}  // namespace tamsel::linuxdesk
