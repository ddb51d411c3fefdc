/*
 * Moves applications to and from the front around a piece of work. One path lets a background
 * command run, then watches whether the target took the front and tries to undo that; the other
 * brings the target forward on purpose and may hand the front back. Both note the previous front
 * application before the work starts and test for an open menu before giving the front back, the
 * second only when asked to. Handing back requires that the target still holds the front, so a
 * switch made in the meantime is left alone.
 */
#include "main/input/front_app.h"

#include <algorithm>

#include "main/apps/running_apps.h"
#include "main/ax/primitives.h"
#include "main/frame/failure.h"
#include "main/observe/window_targeting.h"
#include "platform/platform.h"

namespace tamsel::input {

using platform::Pid;

namespace {

constexpr double kWatchStepSeconds = 0.010;
constexpr double kRaisePauseSeconds = 0.250;
constexpr double kBeforeGivingBackSeconds = 0.080;
// Below this a remaining watch is over: a pass this short may not move the clock.
constexpr double kWatchResolutionSeconds = 1e-6;

Pid ownPid() { return platform::processes().ownPid(); }

bool runningAndAlive(Pid pid) {
  std::optional<platform::RunningApp> app = platform::workspace().application(pid);
  return app && !app->terminated;
}

/// Activates `previous` when it may and can take the front back from `target`.
bool bringBack(Pid previous, Pid target) {
  // The tests run left to right and activation comes last, so nothing is activated unless all of
  // them hold. If a third application has come to the front, the result is false.
  return previous != target && previous != ownPid() && apps::frontmostPid() == target &&
         runningAndAlive(previous) && platform::workspace().activate(previous);
}

/// Waits up to watchMs for the target to take the front, then answers the
/// fields the wrapper adds.
Json settle(long long watchMs, Pid target, Pid previous) {
  platform::Clock& clock = platform::clock();
  const double deadline = clock.wallTime() + static_cast<double>(watchMs) / 1000.0;
  bool taken = platform::workspace().frontmostApplication() == target;
  while (!taken) {
    // Waits in steps of at most 10 ms, so a 25 ms watch is at most 10, 10 and then 5 ms if the
    // clock keeps exact time. When the watch runs out, the empty object adds no fields to the
    // reply.
    double remaining = deadline - clock.wallTime();
    if (remaining < kWatchResolutionSeconds) return Json::object();
    clock.runLoop(std::min(kWatchStepSeconds, remaining));
    taken = platform::workspace().frontmostApplication() == target;
  }
  // The menu test must precede bringBack, which would otherwise activate another application while
  // the menu is open.
  if (hasOpenMenu(target)) return Json{{"frontTaken", true}, {"previousFront", previous}};
  if (bringBack(previous, target)) return Json{{"frontTaken", true}, {"restored", true}};
  return Json{{"frontTaken", true}, {"previousFront", previous}};
}

// An absent role compares unequal to both names, so it gives false.
bool isMenuRole(const std::optional<std::string>& role, bool itemsToo) {
  return role == "AXMenu" || (itemsToo && role == "AXMenuItem");
}

}  // namespace

Json keepingUserFront(Pid pid, long long watchMs, const std::function<Json()>& body) {
  if (pid <= 0 || watchMs <= 0) return body();
  watchMs = std::min(watchMs, FRONT_WATCH_MS_MAX);
  std::optional<Pid> previous = apps::frontmostPid();
  // With no known front application, or with the target or this process already there, there is
  // nothing to give back and the body runs without a watch.
  if (!previous || *previous == pid || *previous == ownPid()) return body();
  Json reply;
  try {
    reply = body();
  } catch (Failure& failure) {
    Json fields = settle(watchMs, pid, *previous);
    if (!failure.extra.is_object()) failure.extra = Json::object();
    for (auto& [key, value] : fields.items()) failure.extra[key] = value;
    throw;
  }
  // Any other error passes through without the watch's fields.
  Json fields = settle(watchMs, pid, *previous);
  if (!reply.is_object()) reply = Json::object();
  for (auto& [key, value] : fields.items()) reply[key] = value;
  return reply;
}

Json inFront(Pid pid, const std::optional<std::string>& windowTitle, bool restore, bool keepIfMenu,
             const std::function<Json()>& body) {
  // Must be read before activate, which changes the answer.
  std::optional<Pid> previous = apps::frontmostPid();
  if (!platform::workspace().application(pid)) throw fail("APP_GONE");
  platform::workspace().activate(pid);
  // A window that is not found is no error: the application is activated all the same.
  if (std::optional<platform::Element> window =
          observe::windowElement(ax::appElement(pid), windowTitle, std::nullopt, 0)) {
    ax::perform(*window, "AXRaise");
  }
  platform::clock().sleep(kRaisePauseSeconds);
  Json reply = body();
  // Nothing is added to the reply when no previous application was known or the target was already
  // in front.
  if (restore && previous && *previous != pid) {
    platform::clock().sleep(kBeforeGivingBackSeconds);
    if (!reply.is_object()) reply = Json::object();
    if (keepIfMenu && hasOpenMenu(pid)) {
      reply["previousFront"] = *previous;
    } else if (bringBack(*previous, pid)) {
      reply["restored"] = true;
    } else {
      reply["previousFront"] = *previous;
    }
  }
  return reply;
}

bool hasOpenMenu(Pid pid) {
  platform::Element app = ax::appElement(pid);
  // Focus can rest on an item inside a menu, so items count here; among the direct children only a
  // menu itself does.
  if (std::optional<platform::Element> focused = ax::elementOf(ax::attr(app, "AXFocusedUIElement"))) {
    if (isMenuRole(ax::string(*focused, "AXRole"), true)) return true;
  }
  for (const platform::Element& child : ax::elementsOf(ax::attr(app, "AXChildren"))) {
    if (isMenuRole(ax::string(child, "AXRole"), false)) return true;
  }
  return false;
}

bool giveFrontBack(std::optional<Pid> to, Pid from) {
  // Rejects an absent or non-positive pid, the holder itself and this process before asking for
  // the front application.
  if (!to || *to <= 0 || *to == from || *to == ownPid()) return false;
  if (apps::frontmostPid() != from) return false;
  if (!runningAndAlive(*to)) return false;
  return platform::workspace().activate(*to);
}

// Follows the same steps as inFront up to the pause, but runs no body and leaves the front with
// the target.
void activate(Pid pid, const std::optional<std::string>& windowTitle) {
  if (!platform::workspace().application(pid)) throw fail("APP_GONE");
  platform::workspace().activate(pid);
  if (std::optional<platform::Element> window =
          observe::windowElement(ax::appElement(pid), windowTitle, std::nullopt, 0)) {
    ax::perform(*window, "AXRaise");
  }
  platform::clock().sleep(kRaisePauseSeconds);
}

double userIdleSeconds() { return platform::input().secondsSinceLastInput(); }

}  // namespace tamsel::input
