// Which top-level X window is an accessible window, by frame and name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace tamsel::linuxdesk {

/// One top-level X window of an application, as matching needs it.
struct WindowCandidate {
  unsigned long id = 0;   ///< the client window
  platform::Rect client;  ///< its area in root coordinates
  /// Left, right, top, bottom: the window manager's decorations
  /// (_NET_FRAME_EXTENTS) and the toolkit's own shadow inside the client
  /// area (_GTK_FRAME_EXTENTS, client-side decorations).
  std::optional<std::vector<long>> frameExtents, gtkFrameExtents;
  std::string title;
};

/// The candidate whose window is the accessible window with `frame` and
/// `name`: a toolkit reports either the client area, the area inside its
/// own shadow, or the outer frame with the manager's decorations. Several
/// that fit are told apart by the name; none when that leaves no single one.
/// When none fits, the one window of that name that holds the frame.
const WindowCandidate* matchWindow(const std::vector<WindowCandidate>& all, const platform::Rect& frame,
                                   const std::string& name);

}  // namespace tamsel::linuxdesk
