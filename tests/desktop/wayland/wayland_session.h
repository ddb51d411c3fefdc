// What the Wayland tests share: the helper over its protocol, the compositor's own view, pyatspi's.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tamsel::waylandtest {

using Json = nlohmann::json;

/// Why these tests cannot run here ("" when they can): no sway session.
std::string swaySessionMissing();
/// The same for a session of GNOME's compositor (mutter).
std::string gnomeSessionMissing();

/// The helper (tamsel-cu serve) behind the test parent, spoken to one
/// request at a time; stopped when the object goes.
class Helper {
 public:
  static std::unique_ptr<Helper> start();
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  /// Sends `request` (an "id" is added) and returns the reply; null after 60 s.
  Json call(Json request);

 private:
  Helper(platform::Pid pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  platform::Pid pid_;
  int in_, out_;
  int next_ = 1;
  std::string buffered_;
};

/// One window of sway's tree, as swaymsg prints it.
struct SwayWindow {
  int64_t id = 0;
  platform::Pid pid = 0;
  std::string title;
  bool focused = false;
  double x = 0, y = 0, w = 0, h = 0;       ///< outer, with border and title bar
  double cx = 0, cy = 0, cw = 0, ch = 0;   ///< the client's content
};
std::vector<SwayWindow> swayWindows();
std::optional<SwayWindow> swayWindowOf(platform::Pid pid);
/// Focuses the window through swaymsg, as the user would by clicking it.
bool swayFocus(platform::Pid pid);

/// pyatspi's view of the application (wayland_atspi.py).
Json atspiObjects(platform::Pid pid);
/// The first object of that role (and name, when given), or null.
Json atspiFind(platform::Pid pid, const std::string& role, const std::string& name = "");

}  // namespace tamsel::waylandtest
