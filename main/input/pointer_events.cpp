/*
 * Posts clicks and wheel turns at a screen point for one process. click and scroll refuse a
 * process that is gone or a point its windows do not cover, then let inFront bring the application
 * forward and run clickInFront or scrollInFront. Those check the point again now that the window
 * order may have changed, post the events with pauses between them, and warp the pointer back to
 * where it was.
 */
#include "main/input/pointer_events.h"

#include <algorithm>
#include <cstdint>

#include "main/binding/target_resolution.h"
#include "main/binding/target_validation.h"
#include "main/frame/failure.h"
#include "main/apps/running_apps.h"
#include "main/input/front_app.h"
#include "platform/platform.h"

namespace tamsel::input {

using platform::MouseButton;
using platform::MouseEvent;
using platform::MouseEventType;
using platform::Pid;
using platform::Point;

namespace {

// The pauses block the caller and add up: a triple click sleeps 40 + 6 x 30 + 60 = 280 ms.
constexpr double kAfterMoveSeconds = 0.040;
constexpr double kAfterButtonSeconds = 0.030;
constexpr double kBeforeClickWarpSeconds = 0.060;
constexpr double kBeforeScrollWarpSeconds = 0.080;
constexpr long long kMaxClicks = 3;

/// Refuses, before the target is brought forward, a point that no window of
/// the target covers: raising moves no window, so the point would still miss
/// it. The window list is front to back; without one nothing is refused here.
void requirePointInWindows(Pid pid, Point at) {
  std::optional<std::vector<platform::WindowInfo>> windows = platform::windowServer().windowList(true);
  if (!windows) return;
  std::optional<Pid> over;
  for (const platform::WindowInfo& w : *windows) {
    // A window whose on-screen state is unknown still counts; only an explicit false drops it.
    if (!w.bounds || !w.ownerPid || w.onScreen == false) continue;
    if (!w.bounds->contains(at)) continue;
    // Accepted even when another application's window lies above this one, since raising the
    // target may uncover it.
    if (*w.ownerPid == pid) return;
    // The list runs front to back, so the first foreign window found is the one seen at the point
    // and named in the failure.
    if (!over) over = *w.ownerPid;
  }
  if (!over) throw fail("POINT_OUTSIDE_APP", "nothing at the point", Json{{"owner", ""}});
  std::string name = apps::appName(*over);
  throw fail("POINT_OUTSIDE_APP", "the point is over " + name, Json{{"owner", name}});
}

Point currentPointer() { return platform::input().pointerLocation().value_or(Point{0, 0}); }

MouseEvent mouseEvent(Pid pid, MouseEventType type, MouseButton button, Point at, int64_t clickState) {
  MouseEvent e;
  e.target = pid;
  e.type = type;
  e.button = button;
  e.location = at;
  e.clickState = clickState;
  return e;
}

void postButton(Pid pid, MouseEventType type, MouseButton button, Point at, int64_t clickState) {
  if (!platform::input().postMouseEvent(mouseEvent(pid, type, button, at, clickState)))
    throw fail("EVENT_FAILED");
  platform::clock().sleep(kAfterButtonSeconds);
}

}  // namespace

Json click(Pid pid, double x, double y, const std::string& button, long long count,
           const std::optional<std::string>& windowTitle, bool restore, const Json& request) {
  requireRunning(pid);
  binding::refuseDeadToken(request);
  requirePointInWindows(pid, Point{x, y});
  return inFront(pid, windowTitle, restore && button != "right", true, [&] {
    // Runs inside the body, after inFront raised a window by title, so the bound window is raised
    // last.
    binding::raiseBoundWindow(request);
    return clickInFront(pid, x, y, button, count, request);
  });
}

Json clickInFront(Pid pid, double x, double y, const std::string& button, long long count,
                  const Json& request) {
  const Point at{x, y};
  binding::requireOwnPoint(pid, at);
  const Point home = currentPointer();
  const MouseButton which = button == "right" ? MouseButton::Right : MouseButton::Left;

  // A move that cannot be made leaves the click to go on without it.
  platform::input().postMouseEvent(mouseEvent(pid, MouseEventType::Moved, MouseButton::Left, at, 1));
  platform::clock().sleep(kAfterMoveSeconds);

  // Checked after the move and its pause, directly before the first button event, because the
  // window or target under the point may have changed meanwhile.
  binding::validateTarget(request, pid, std::nullopt, at);
  binding::requireOwnPoint(pid, at);

  // A count of 0 or less still clicks once, and 5 becomes 3. The click number goes into each
  // event: a double click posts down 1, up 1, down 2, up 2.
  const long long clicks = std::clamp(count, 1LL, kMaxClicks);
  for (long long k = 1; k <= clicks; ++k) {
    postButton(pid, MouseEventType::Down, which, at, k);
    postButton(pid, MouseEventType::Up, which, at, k);
  }
  platform::clock().sleep(kBeforeClickWarpSeconds);
  platform::input().warpPointer(home);
  return Json{{"x", x}, {"y", y}};
}

Json scroll(Pid pid, double x, double y, long long dy, const std::optional<std::string>& windowTitle,
            bool restore) {
  requireRunning(pid);
  requirePointInWindows(pid, Point{x, y});
  return inFront(pid, windowTitle, restore, true, [&] { return scrollInFront(pid, x, y, dy); });
}

Json scrollInFront(Pid pid, double x, double y, long long dy) {
  const Point at{x, y};
  binding::requireOwnPoint(pid, at);
  const Point home = currentPointer();
  platform::input().warpPointer(at);
  // Clamped before narrowing, so a huge value cannot wrap in 32 bits: -1500 turns -1000 lines and
  // is reported as clamped.
  const auto lines = static_cast<int32_t>(std::clamp<long long>(dy, -SCROLL_LINES_MAX, SCROLL_LINES_MAX));
  if (!platform::input().postScrollEvent(at, lines, pid)) throw fail("EVENT_FAILED");
  platform::clock().sleep(kBeforeScrollWarpSeconds);
  platform::input().warpPointer(home);
  // A cut scroll says how far it went, so that it is not taken for the whole.
  if (lines != dy) return Json{{"dy", lines}, {"clamped", true}};
  return Json::object();
}

}  // namespace tamsel::input
