// Services for a Wayland compositor without an adapter: what the accessibility tree tells, no window system.
#pragma once

#include <memory>

#include "platform/input_events.h"
#include "platform/linux/input/x11_key_delivery.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace tamsel::linuxdesk {

/// Running applications are the processes on the accessibility bus; none is
/// known to be in front, and none can be activated.
std::unique_ptr<platform::Workspace> makeUnknownCompositorWorkspace();
/// No windows and no pictures: a client learns nothing of the others' windows.
std::unique_ptr<platform::WindowServer> makeUnknownCompositorWindowServer();
/// No key or pointer route reaches one application alone; typed text goes
/// in through `insert`, everything else answers "no route" or fails.
std::unique_ptr<platform::InputEvents> makeUnknownCompositorInput(TextInserter insert);

}  // namespace tamsel::linuxdesk
