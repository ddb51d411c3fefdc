// Waiting for a client to catch up with the events sent to it: the window manager's ping.
#pragma once

#include "platform/linux/x11/connection.h"

namespace tamsel::linuxdesk {

/// Pings the client of `window` (_NET_WM_PING) with `stamp`, which tells
/// this ping's answer from others, and waits at most `seconds` for it. A client answers when it reads the ping, after the events
/// queued before it; GTK 3 reads an event only once it has handled the ones
/// before, so the answer says the earlier keys have been taken. False when
/// the window does not take pings or no answer came. Call with the
/// connection's lock held.
bool pingClient(XDisplay* d, XWindow window, long stamp, double seconds);

}  // namespace tamsel::linuxdesk
