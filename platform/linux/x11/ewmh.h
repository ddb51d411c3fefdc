// The window manager's view of windows (EWMH): atoms, window kinds and layers, one window's facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/x11/connection.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

/// The window-manager atoms we read, interned in one exchange per display.
struct EwmhAtoms {
  XAtom clientList = 0, clientListStacking = 0, activeWindow = 0, supportingWmCheck = 0;
  XAtom wmPid = 0, wmName = 0, utf8String = 0, frameExtents = 0, opacity = 0;
  XAtom windowType = 0;
  // _NET_WM_WINDOW_TYPE_* in the order of `WindowKind`.
  std::vector<XAtom> kinds;
  static EwmhAtoms intern(XDisplay* d);
  /// The names of the atoms above: the fields in order, then the kinds.
  static std::vector<const char*> names();
  /// The atoms from their values in the order of `names()`.
  static EwmhAtoms fromValues(const std::vector<XAtom>& values);
};

/// The atoms of a shared connection, interned once per opened display.
/// Call with the connection's lock held; null without a display.
class EwmhAtomCache {
 public:
  const EwmhAtoms* get(X11Connection& x);

 private:
  int generation_ = -1;
  EwmhAtoms atoms_;
};

/// A window's _NET_WM_WINDOW_TYPE, reduced to what decides its layer.
enum class WindowKind {
  Normal,
  Dialog,
  Desktop,
  Dock,
  Toolbar,
  Menu,
  Utility,
  Splash,
  DropdownMenu,
  PopupMenu,
  Tooltip,
  Notification,
  Combo,
  Dnd,
};

/// Layer of a window kind: 0 for ordinary document windows and dialogs,
/// other levels for panels, menus and the like (higher is nearer the front).
int64_t layerFor(WindowKind kind);
/// Whether windows of this kind make their application a regular one.
bool isDocumentKind(WindowKind kind);

struct FrameExtents {
  long left = 0, right = 0, top = 0, bottom = 0;
};
/// The outer rectangle of a client whose area (root coordinates) is `client`
/// and whose decorations are `extents`.
platform::Rect outerFrame(const platform::Rect& client, const FrameExtents& extents);

/// What the window list says about one top-level window.
struct X11Window {
  XWindow id = 0;
  XWindow frame = 0;  ///< the root's child that holds it (itself when not reparented)
  std::optional<platform::Pid> pid;
  std::optional<std::string> title;
  std::optional<std::string> wmClassName;  ///< WM_CLASS class part
  WindowKind kind = WindowKind::Normal;
  bool overrideRedirect = false;
  bool viewable = false;
  platform::Rect bounds;  ///< outer frame in root coordinates
  double alpha = 1;
};

/// Managed clients, front to back (empty without a window manager's list).
std::vector<XWindow> clientsFrontToBack(XDisplay* d, const EwmhAtoms& atoms);
/// One window's facts; none when it is gone.
std::optional<X11Window> describeWindow(XDisplay* d, const EwmhAtoms& atoms, XWindow w);
/// Managed clients front to back, then (when `withPopups`) mapped
/// override-redirect windows that carry a window type (menus, tooltips),
/// placed in front in their stacking order. Waits for each fact in turn;
/// `readWindowList` (x11/window_list.h) reads the same in a few round trips.
std::vector<X11Window> listWindows(XDisplay* d, const EwmhAtoms& atoms, bool withPopups);
/// The window manager's active window, when a live manager names one.
std::optional<XWindow> activeWindow(XDisplay* d, const EwmhAtoms& atoms);
/// Whether a window manager runs (its check window exists and names itself).
bool windowManagerAlive(XDisplay* d, const EwmhAtoms& atoms);
/// The pid that owns a window (_NET_WM_PID).
std::optional<platform::Pid> windowPid(XDisplay* d, const EwmhAtoms& atoms, XWindow w);

}  // namespace tamsel::linuxdesk
