// The compositor's own view of its windows: owner, title, place, focus, stacking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

/// One toplevel window as the compositor knows it.
struct CompositorWindow {
  int64_t id = 0;            ///< the compositor's number for it (sway's con_id)
  platform::Pid pid = 0;     ///< 0 when the compositor does not know
  std::string title;
  std::string appId;         ///< xdg app_id, or the X class under XWayland
  bool xwayland = false;
  std::optional<platform::Rect> content;  ///< the client's own area on the screen
  std::optional<platform::Rect> outer;    ///< with the compositor's border and title bar
  bool focused = false;      ///< holds the keyboard focus
  bool visible = false;      ///< shown on an output now
  int stacking = 0;          ///< 0 is the topmost where windows overlap
};

/// The windows of a sway GET_TREE reply, front to back: the focused window
/// first, then the shown ones, then the hidden. `stacking` is the drawing
/// order: on each workspace the floating windows above the tiled ones, each
/// group in the compositor's focus order. Empty when the reply
/// is not a tree.
std::vector<CompositorWindow> parseSwayTree(const std::string& json);

/// The window holding the keyboard focus, if any.
const CompositorWindow* focusedWindow(const std::vector<CompositorWindow>& windows);

/// The window of `pid` that best matches an accessible window of this
/// title and size: same title first, then the nearest size.
const CompositorWindow* windowFor(const std::vector<CompositorWindow>& windows, platform::Pid pid,
                                  const std::string& title, double width, double height);

/// The frontmost visible window whose outer area holds the point.
const CompositorWindow* windowAt(const std::vector<CompositorWindow>& windows, platform::Point p);

}  // namespace tamsel::linuxdesk
