#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "main/frame/json.h"

namespace tamsel::apps {

/// How long a capture may take before the helper stops waiting for it.
inline constexpr std::chrono::milliseconds CAPTURE_WAIT_LIMIT{10000};

/// Captures the window with this window number and writes it as a PNG file
/// to `path` (replacing a file there). Returns {"path", "width", "height",
/// "scale", "frame"}; throws Failure "WINDOW_NOT_FOUND", "CAPTURE_FAILED" or
/// "ENCODE_FAILED". Gives up with "CAPTURE_FAILED" after `waitLimit`; a
/// capture still running then writes no file.
Json capture(int64_t windowId, const std::string& path,
             std::chrono::milliseconds waitLimit = CAPTURE_WAIT_LIMIT);

}  // namespace tamsel::apps
