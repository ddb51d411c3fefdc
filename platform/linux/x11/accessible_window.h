// The X window behind an accessible window: its place, its identity, raising it.
#pragma once

#include <optional>
#include <string>

#include "platform/geometry.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

/// Screen position of the client area of the top-level window of `pid` that
/// best matches `title` and the size; none without a display or a match.
std::optional<platform::Point> x11WindowOrigin(platform::Pid pid, const std::string& title, int width, int height);

/// The X client window that is the accessible window of `pid` with this
/// frame and name, and its X title; none when no single window fits.
struct X11WindowIdentity {
  unsigned long id = 0;
  std::string title;
};
std::optional<X11WindowIdentity> x11WindowFor(platform::Pid pid, const platform::Rect& frame, const std::string& name);

/// Asks the window manager to activate the top-level window of `pid` that
/// best matches `title` and `frame` (_NET_ACTIVE_WINDOW).
platform::AXStatus x11RaiseWindow(platform::Pid pid, const std::string& title, const platform::Rect& frame);

}  // namespace tamsel::linuxdesk
