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
// The longest waits for the window manager to hand the front over, when
// raising the target and when giving the front back; polled this often.
constexpr double kRaiseWaitSeconds = 0.250;
constexpr double kGiveBackWaitSeconds = 0.080;
constexpr double kFrontPollSeconds = 0.002;
// Below this a remaining watch is over: a pass this short may not move the clock.
constexpr double kWatchResolutionSeconds = 1e-6;

Pid ownPid() { return platform::processes().ownPid(); }

bool runningAndAlive(Pid pid) {
  std::optional<platform::RunningApp> app = platform::workspace().application(pid);
  return app && !app->terminated;
}

/// Waits until `pid` holds the front, at most `seconds`: the window manager
/// answers an activation when it gets to it. True once it does.
bool waitForFront(Pid pid, double seconds) {
  platform::Clock& clock = platform::clock();
  const double deadline = clock.uptime() + seconds;
  while (platform::workspace().frontmostApplication() != pid) {
    const double remaining = deadline - clock.uptime();
    if (remaining < kWatchResolutionSeconds) return false;
    clock.runLoop(std::min(kFrontPollSeconds, remaining));
  }
  return true;
}

/// Activates `previous` when it may and can take the front back from
/// `target`, and waits for the window manager to move it.
bool bringBack(Pid previous, Pid target) {
  if (previous == target || previous == ownPid() || apps::frontmostPid() != target ||
      !runningAndAlive(previous) || !platform::workspace().activate(previous))
    return false;
  waitForFront(previous, kGiveBackWaitSeconds);
  return true;
}

/// Activates the application, raises the window of that title and waits for
/// the window manager to put it in front.
void raise(Pid pid, const std::optional<std::string>& windowTitle) {
  platform::workspace().activate(pid);
  if (std::optional<platform::Element> window =
          observe::windowElement(ax::appElement(pid), windowTitle, std::nullopt, 0)) {
    ax::perform(*window, "AXRaise");
  }
  waitForFront(pid, kRaiseWaitSeconds);
}

/// The front fields once the body ran in front: with `restore` the front
/// goes back to `previous` ("restored", or "previousFront" when a menu
/// stays open or it cannot); without, "previousFront" only when `always`.
Json afterFront(Pid pid, std::optional<Pid> previous, bool restore, bool keepIfMenu, bool always) {
  if (!previous || *previous == pid) return Json::object();
  if (!restore) return always ? Json{{"previousFront", *previous}} : Json::object();
  if (keepIfMenu && hasOpenMenu(pid)) return Json{{"previousFront", *previous}};
  if (bringBack(*previous, pid)) return Json{{"restored", true}};
  return Json{{"previousFront", *previous}};
}

void merge(Json& into, const Json& fields) {
  if (!into.is_object()) into = Json::object();
  for (auto& [key, value] : fields.items()) into[key] = value;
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
  if (!previous || *previous == pid || *previous == ownPid()) return body();
  Json reply;
  try {
    reply = body();
  } catch (Failure& failure) {
    merge(failure.extra, settle(watchMs, pid, *previous));
    throw;
  } catch (...) {
    // No reply carries the fields, but the user's front still comes back.
    settle(watchMs, pid, *previous);
    throw;
  }
  merge(reply, settle(watchMs, pid, *previous));
  return reply;
}

Json inFront(Pid pid, const std::optional<std::string>& windowTitle, bool restore, bool keepIfMenu,
             const std::function<Json()>& body) {
  std::optional<Pid> previous = apps::frontmostPid();
  requireRunning(pid);
  raise(pid, windowTitle);
  Json reply;
  try {
    reply = body();
  } catch (Failure& failure) {
    merge(failure.extra, afterFront(pid, previous, restore, keepIfMenu, true));
    throw;
  } catch (...) {
    afterFront(pid, previous, restore, keepIfMenu, true);
    throw;
  }
  merge(reply, afterFront(pid, previous, restore, keepIfMenu, false));
  return reply;
}

void requireRunning(Pid pid) {
  if (!runningAndAlive(pid)) throw fail("APP_GONE");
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

void activate(Pid pid, const std::optional<std::string>& windowTitle) {
  if (!platform::workspace().application(pid)) throw fail("APP_GONE");
  raise(pid, windowTitle);
}

double userIdleSeconds() { return platform::input().secondsSinceLastInput(); }

}  // namespace tamsel::input
