// Pids of X clients that name none, through the X-Resource extension.
#pragma once

#include <optional>
#include <vector>

#include "platform/linux/x11/connection.h"
#include "platform/status.h"

struct xcb_connection_t;

namespace tamsel::linuxdesk {

// Toolkits that set no _NET_WM_PID (Tk, some Java and Wine windows) are
// still known to the server: the X-Resource extension names the process of
// the client that created a window. Only local clients have one.

/// The process that created window `w`; none without the extension, for a
/// remote client, or when that process is gone.
std::optional<platform::Pid> resourcePid(XDisplay* d, XWindow w);

/// The same for several windows over XCB, asked together (one round trip).
std::vector<std::optional<platform::Pid>> resourcePids(xcb_connection_t* c,
                                                       const std::vector<XWindow>& windows);

}  // namespace tamsel::linuxdesk
