// Where accessible windows sit on the screen and which X window each is, held briefly.
#include "platform/linux/atspi/window_places.h"

namespace tamsel::linuxdesk {
namespace {

// How long an X window's place serves the frames of its elements: a walk
// reads them in a burst; a window moved since is asked again.
constexpr double kWindowOriginSeconds = 0.2;
// How long an accessible window's X window serves unchanged.
constexpr double kWindowIdentitySeconds = 1.0;

}  // namespace

std::optional<platform::Point> WindowPlaces::originOf(platform::Pid pid, const Node& window) {
  const auto& e = *window.extents;
  const double now = monotonicSeconds();
  Origin& memo = origins_[keyOf(window.object)];
  if (now - memo.at < kWindowOriginSeconds && memo.pid == pid && memo.title == window.name &&
      memo.width == e[2] && memo.height == e[3]) {
    return memo.origin;
  }
  memo = Origin{now, pid, window.name, e[2], e[3], windowOrigin(pid, window.name, e[2], e[3])};
  return memo.origin;
}

std::optional<X11WindowIdentity> WindowPlaces::identityOf(const Node& window, platform::Pid pid,
                                                          const platform::Rect& frame) {
  const double now = monotonicSeconds();
  Identity& memo = identities_[keyOf(window.object)];
  if (memo.identity && now - memo.at < kWindowIdentitySeconds && memo.pid == pid && memo.frame == frame &&
      memo.name == window.name) {
    return memo.identity;
  }
  memo = Identity{now, pid, frame, window.name, windowIdentity(pid, frame, window.name)};
  return memo.identity;
}

void WindowPlaces::clear() {
  origins_.clear();
  identities_.clear();
}

}  // namespace tamsel::linuxdesk
