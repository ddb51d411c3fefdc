// Which process owns an X window, the input focus or a screen point: where input would land.
#pragma once

#include <optional>

#include "platform/linux/x11/ewmh.h"

namespace tamsel::linuxdesk {

// Which process a window belongs to, for input that must reach one process
// only. Call with the connection's lock held.

/// The pid named by the window or its nearest ancestor below the root; none
/// for the root and for windows no client claims (window-manager frames).
std::optional<platform::Pid> windowOwner(XDisplay* d, const EwmhAtoms& atoms, XWindow w);
/// The owner of the window with the keyboard focus; none when nothing or
/// the pointer's window ("PointerRoot") holds it.
std::optional<platform::Pid> focusOwner(XDisplay* d, const EwmhAtoms& atoms);
/// The owner of the deepest mapped window at a root point, which is what
/// a pointer event there reaches.
std::optional<platform::Pid> pointOwner(XDisplay* d, const EwmhAtoms& atoms, int x, int y);
/// The window keyboard events for the process go to: its front-most
/// viewable client window. None when it shows none.
std::optional<XWindow> keyWindowOf(XDisplay* d, const EwmhAtoms& atoms, platform::Pid pid);

}  // namespace tamsel::linuxdesk
