// The workspace service over X11: running applications are the owners of managed windows.
#pragma once

#include <memory>

#include "platform/linux/x11/connection.h"
#include "platform/workspace.h"

namespace tamsel::linuxdesk {

/// Running applications are the processes that own managed X11 windows
/// (_NET_WM_PID); the front one owns the window manager's active window.
/// Without a display every answer is empty or false.
std::unique_ptr<platform::Workspace> makeX11Workspace(std::shared_ptr<X11Connection> x);

}  // namespace tamsel::linuxdesk
