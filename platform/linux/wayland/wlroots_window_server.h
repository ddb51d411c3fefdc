// The window-server service on a wlroots compositor: its windows from sway's IPC, pictures by screen copy.
#pragma once

#include <memory>

#include "platform/linux/wayland/sway_compositor.h"
#include "platform/window_server.h"

namespace tamsel::linuxdesk {

/// Windows are the compositor's toplevel views, numbered by its own ids,
/// with their outer areas (border and title bar included). A capture is
/// what the screen shows in that area, so parts covered by another window
/// show that window; windows on hidden workspaces cannot be captured.
std::unique_ptr<platform::WindowServer> makeWlrootsWindowServer(std::shared_ptr<SwayCompositor> compositor);

}  // namespace tamsel::linuxdesk
