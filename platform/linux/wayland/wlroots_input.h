// The input-events service on a wlroots compositor: virtual keyboard and pointer, to the target only.
#pragma once

#include <memory>

#include "platform/input_events.h"
#include "platform/linux/input/x11_key_delivery.h"
#include "platform/linux/wayland/sway_compositor.h"

namespace tamsel::linuxdesk {

/// Keys go through the compositor's virtual keyboard only while a window of
/// the target holds the keyboard focus, as the compositor says right before
/// they are sent; otherwise typed text goes in through `insert` and
/// everything else answers "no route". Pointer events for a target go out
/// only while the compositor's topmost window under the point is the
/// target's. (There is no grab as on X11: the focus can move in the
/// milliseconds between the check and the compositor handling the keys.)
std::unique_ptr<platform::InputEvents> makeWlrootsInput(std::shared_ptr<SwayCompositor> compositor,
                                                        TextInserter insert);

}  // namespace tamsel::linuxdesk
