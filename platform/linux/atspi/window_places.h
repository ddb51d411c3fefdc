// Where accessible windows sit on the screen and which X window each is, held briefly.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/geometry.h"
#include "platform/linux/atspi/node.h"
#include "platform/linux/x11/accessible_window.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

/// Every element of a walk asks for its window's place and every
/// observation names its window: the window system is asked once for a
/// burst of them, and again once the window moved or was renamed.
class WindowPlaces {
 public:
  /// Where a window whose toolkit gives window-relative frames sits on the
  /// screen; `window` must hold its extents.
  std::optional<platform::Point> originOf(platform::Pid pid, const Node& window);
  /// The X window that is this accessible window, matched by pid, frame and name.
  std::optional<X11WindowIdentity> identityOf(const Node& window, platform::Pid pid,
                                              const platform::Rect& frame);
  void clear();

 private:
  struct Origin {
    double at = -1e9;
    platform::Pid pid = 0;
    std::string title;
    int32_t width = 0, height = 0;
    std::optional<platform::Point> origin;
  };
  ObjectMap<Origin> origins_;  ///< by window object key
  struct Identity {
    double at = -1e9;
    platform::Pid pid = 0;
    platform::Rect frame;
    std::string name;
    std::optional<X11WindowIdentity> identity;
  };
  ObjectMap<Identity> identities_;  ///< by window object key
};

/// The installed window hooks (atspi/accessibility.h).
std::optional<platform::Point> windowOrigin(platform::Pid pid, const std::string& title, int width,
                                            int height);
platform::AXStatus raiseWindow(platform::Pid pid, const std::string& title, const platform::Rect& frame);
std::optional<X11WindowIdentity> windowIdentity(platform::Pid pid, const platform::Rect& frame,
                                                const std::string& name);

}  // namespace tamsel::linuxdesk
