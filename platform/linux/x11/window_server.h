// The window-server service over X11: the window list, capture and its permission.
#pragma once

#include <memory>

#include "platform/linux/x11/connection.h"
#include "platform/window_server.h"

namespace tamsel::linuxdesk {

/// Windows from the window manager's client list; capture through a
/// connection of its own (safe from worker threads). Window numbers are X
/// window ids of the clients; bounds are outer frames in root coordinates.
/// `x` serves the request thread; `displayName` empty means $DISPLAY.
std::unique_ptr<platform::WindowServer> makeX11WindowServer(std::shared_ptr<X11Connection> x,
                                                            const std::string& displayName = "");

}  // namespace tamsel::linuxdesk
