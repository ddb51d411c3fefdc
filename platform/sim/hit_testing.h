#pragma once

// Which node of the simulated desktop is under a point.

#include "platform/sim/desktop.h"

namespace tamsel::sim {

/// Deepest living node under the point within `root`'s subtree; windows and
/// scroll areas clip their content, a zero-sized frame (a closed menu) shows
/// nothing. kNoNode over nothing.
NodeId hitTest(const Desktop& d, NodeId root, Point p);

/// Deepest node under the point across the desktop, front to back (the
/// front app's menus, then windows by stacking); kNoNode over nothing.
NodeId hitDesktop(const Desktop& d, Point p);

/// The same within one application's menus and windows.
NodeId hitApp(const Desktop& d, Pid pid, Point p);

}  // namespace tamsel::sim
