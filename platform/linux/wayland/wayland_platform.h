// The platform on a Wayland session: one adapter per compositor family behind the same seam.
#pragma once

#include <memory>

#include "platform/linux/wayland/session_kind.h"
#include "platform/platform.h"

namespace tamsel::linuxdesk {

/// Fills `p` (whose accessibility, processes, app search and bundles are
/// already made) with the compositor family's workspace, windows, capture
/// and input, and installs the window hooks the accessibility service uses
/// for frames and raising. Compositors without an adapter get services that
/// list nothing and post nothing, except where XWayland serves: then the X11
/// services stay for the X applications, and the applications on the
/// accessibility bus are listed besides.
void addWaylandServices(platform::Platform& p, SessionKind kind);

}  // namespace tamsel::linuxdesk
