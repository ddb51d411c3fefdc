#pragma once

#include <functional>
#include <optional>
#include <string>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel::input {

/// The longest watch for the front, in milliseconds: a larger "frontWatchMs"
/// is cut to it, so that no request can hold the helper for long.
constexpr long long FRONT_WATCH_MS_MAX = 10000;

/// Runs a background command's body while keeping the user's front
/// application: when the target took the front within `watchMs`, gives it
/// back (adding "frontTaken" and "restored") or, with a menu open in the
/// target or when that fails, reports "previousFront". The fields are merged
/// into the reply, or into the extra map of a thrown Failure; other errors
/// pass through without the fields, the front given back all the same. A pid
/// or watch of 0 or below runs the body alone; a watch above
/// FRONT_WATCH_MS_MAX lasts that long.
Json keepingUserFront(platform::Pid pid, long long watchMs, const std::function<Json()>& body);

/// Brings the application (and the window with this title, when found) to
/// the front, waiting at most 250 ms for the window manager to put it
/// there, runs the body, and when `restore` is set gives the front back to
/// the user's previous application afterwards (adding "restored" or
/// "previousFront"); with `keepIfMenu` an open menu in the target keeps the
/// front. Throws "APP_GONE" before anything is activated. A failing body
/// (any error) gives the front back in the same way when `restore` is set;
/// a failure without `restore` carries "previousFront" so the caller can.
Json inFront(platform::Pid pid, const std::optional<std::string>& windowTitle, bool restore, bool keepIfMenu,
             const std::function<Json()>& body);

/// Throws "APP_GONE" (empty message) unless a running application has the pid.
void requireRunning(platform::Pid pid);

/// True when the application shows an open menu (a focused menu or menu
/// item, or a menu among its top-level children).
bool hasOpenMenu(platform::Pid pid);

/// Brings `to` back to the front, only while `from` still holds it. False
/// when nothing was done or activation failed.
bool giveFrontBack(std::optional<platform::Pid> to, platform::Pid from);

/// Activates the application and raises the window of that title, then
/// waits at most 250 ms for it to hold the front. Throws "APP_GONE" when no
/// running application has the pid.
void activate(platform::Pid pid, const std::optional<std::string>& windowTitle);

/// Seconds since the user's last input of any kind.
double userIdleSeconds();

}  // namespace tamsel::input
