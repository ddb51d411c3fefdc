#pragma once

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel::apps {

/// The process's ordinary windows (layer 0, larger than 80 by 60 points),
/// on screen or not, front to back: {"windowId", "title", "onScreen",
/// "frame"} with the frame truncated toward zero. Never fails.
Json cgWindows(platform::Pid pid);

}  // namespace tamsel::apps
