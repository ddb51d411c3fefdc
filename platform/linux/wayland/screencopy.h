// Pictures of a part of the screen through the wlroots screen-copy protocol.
#pragma once

#include "platform/geometry.h"
#include "platform/linux/wayland/wayland_client.h"
#include "platform/window_server.h"

namespace tamsel::linuxdesk {

/// What the screen shows in `area` (compositor space, on one output), as
/// RGBA; covered parts show what covers them. Fails with a description when
/// the compositor offers no screen copy, the area is on no output, or the
/// copy does not arrive within a few seconds.
platform::CaptureResult captureScreenArea(WaylandClient& client, const platform::Rect& area, bool showsCursor);

}  // namespace tamsel::linuxdesk
