#pragma once

#include <optional>
#include <string>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel::input {

/// The most lines one scroll turns: a larger "dy" is cut to it and the reply
/// says so.
constexpr long long SCROLL_LINES_MAX = 1000;

/// A click at a screen point of the application, inside inFront: the bound
/// window is raised first; the front goes back only when `restore` is set
/// and the button is not "right". A dead token and a point no window of the
/// application covers are refused before it is activated. Answers {"x", "y"} (plus the front fields)
/// or throws "APP_GONE", "POINT_OUTSIDE_APP", "TARGET_CHANGED",
/// "TARGET_UNVERIFIABLE", "EVENT_FAILED".
Json click(platform::Pid pid, double x, double y, const std::string& button, long long count,
           const std::optional<std::string>& windowTitle, bool restore, const Json& request);

/// Posts the click (count clamped to 1..3) after checking that the point is
/// the application's and that a bound target still holds there; puts the
/// user's pointer back after success.
Json clickInFront(platform::Pid pid, double x, double y, const std::string& button, long long count,
                  const Json& request);

/// A scroll of `dy` lines at a screen point of the application, inside
/// inFront (a point no window of it covers is refused first). Answers the
/// empty map, {"dy": lines, "clamped": true} when cut to SCROLL_LINES_MAX
/// (plus the front fields), or throws
/// "APP_GONE", "POINT_OUTSIDE_APP", "EVENT_FAILED".
Json scroll(platform::Pid pid, double x, double y, long long dy,
            const std::optional<std::string>& windowTitle, bool restore);

/// Posts one wheel event at the point (dy cut to SCROLL_LINES_MAX either
/// way) and puts the user's pointer back.
Json scrollInFront(platform::Pid pid, double x, double y, long long dy);

}  // namespace tamsel::input
