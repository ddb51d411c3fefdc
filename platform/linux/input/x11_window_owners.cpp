// Which process owns an X window, the input focus or a screen point: where input would land.
#include "platform/linux/input/x11_window_owners.h"

#include <X11/Xlib.h>

namespace tamsel::linuxdesk {
namespace {

// Maps windows to processes by walking the window tree: windowOwner climbs from a window towards
// the root until one names a pid, and pointOwner first descends from the root to the deepest child
// under a point. focusOwner hands the focused window to the same climb, while keyWindowOf goes the
// other way, from a pid to a window. Both walks stop after this many levels, so a tree that
// changes between requests cannot keep them going.
constexpr int kMaxDepth = 64;

std::optional<Window> parentOf(Display* d, Window w) {
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  X11ErrorTrap trap(d);
  Status ok = XQueryTree(d, w, &root, &parent, &children, &count);
  if (children) XFree(children);
  if (trap.failed(false) || !ok) return std::nullopt;
  return parent;
}

bool viewable(Display* d, Window w) {
  XWindowAttributes attrs{};
  X11ErrorTrap trap(d);
  return XGetWindowAttributes(d, w, &attrs) && !trap.failed(false) && attrs.map_state == IsViewable;
}

}  // namespace

std::optional<platform::Pid> windowOwner(Display* d, const EwmhAtoms& atoms, Window w) {
  const Window root = DefaultRootWindow(d);
  for (int depth = 0; w != None && w != root && depth < kMaxDepth; ++depth) {
    // The window's own pid wins over an ancestor's; the climb goes on only while none is named.
    if (auto pid = windowPid(d, atoms, w)) return pid;
    auto parent = parentOf(d, w);
    if (!parent) return std::nullopt;
    w = *parent;
  }
  return std::nullopt;
}

std::optional<platform::Pid> focusOwner(Display* d, const EwmhAtoms& atoms) {
  Window focus = None;
  int revert = 0;
  {
    X11ErrorTrap trap(d);
    XGetInputFocus(d, &focus, &revert);
    if (trap.failed(false)) return std::nullopt;
  }
  // None and PointerRoot are special values, not windows, so they must not reach the tree queries.
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return windowOwner(d, atoms, focus);
}

std::optional<platform::Pid> pointOwner(Display* d, const EwmhAtoms& atoms, int x, int y) {
  const Window root = DefaultRootWindow(d);
  Window current = root, deepest = None;
  X11ErrorTrap trap(d);
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    int cx = 0, cy = 0;
    Window child = None;
    // Translates from the root each time, so x and y stay root coordinates; child is the next
    // window down that holds the point, or None at the bottom.
    if (!XTranslateCoordinates(d, root, current, x, y, &cx, &cy, &child) || trap.failed(false)) break;
    if (child == None) break;
    deepest = current = child;
  }
  if (deepest == None) return std::nullopt;
  return windowOwner(d, atoms, deepest);
}

std::optional<Window> keyWindowOf(Display* d, const EwmhAtoms& atoms, platform::Pid pid) {
  for (Window w : clientsFrontToBack(d, atoms)) {
    if (windowPid(d, atoms, w) != pid) continue;
    if (viewable(d, w)) return w;
  }
  return std::nullopt;
}

}  // namespace tamsel::linuxdesk
