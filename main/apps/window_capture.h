#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "main/frame/json.h"

namespace tamsel::apps {

/// How long a capture may take before the helper stops waiting for it.
inline constexpr std::chrono::milliseconds CAPTURE_WAIT_LIMIT{10000};

/// Captures the window with this window number and writes it as a PNG file
/// to `path` (replacing a regular file there, through a temporary file beside
/// it). Returns {"path", "width", "height", "scale", "frame"}; throws Failure
/// "WINDOW_NOT_FOUND", "CAPTURE_FAILED" or "ENCODE_FAILED". A path that is
/// not a regular file and cannot be created as one fails at once. Gives up
/// with "CAPTURE_FAILED" after `waitLimit`; a capture still running then
/// writes no file, and later captures wait for it (up to their own limit).
Json capture(int64_t windowId, const std::string& path,
             std::chrono::milliseconds waitLimit = CAPTURE_WAIT_LIMIT);

/// Whether a capture task that was given up on still runs (it may be inside
/// the display connection, which must then not be torn down).
bool captureStillRunning();

}  // namespace tamsel::apps
