// The window manager's view of windows (EWMH): atoms, window kinds and layers, one window's facts.
#include "platform/linux/x11/ewmh.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <iterator>

#include "platform/linux/x11/connection.h"
#include "platform/linux/x11/resource_pids.h"
#include "platform/linux/x11/text.h"

namespace tamsel::linuxdesk {
namespace {

constexpr const char* kKindAtomNames[] = {
    "_NET_WM_WINDOW_TYPE_NORMAL",     "_NET_WM_WINDOW_TYPE_DIALOG",  "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",       "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",    "_NET_WM_WINDOW_TYPE_SPLASH",  "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",      "_NET_WM_WINDOW_TYPE_DND",
};
constexpr size_t kKindCount = sizeof(kKindAtomNames) / sizeof(kKindAtomNames[0]);

std::optional<WindowKind> kindOf(Display* d, const EwmhAtoms& atoms, Window w) {
  auto types = cardinalProperty(d, w, atoms.windowType, XA_ATOM);
  if (!types) return std::nullopt;
  // The first type we know wins; the list is in order of preference.
  for (unsigned long t : *types) {
    auto it = std::find(atoms.kinds.begin(), atoms.kinds.end(), static_cast<Atom>(t));
    if (it != atoms.kinds.end()) return static_cast<WindowKind>(it - atoms.kinds.begin());
  }
  return std::nullopt;
}

Window frameOf(Display* d, Window w, Window root) {
  Window current = w;
  for (int depth = 0; depth < 16; ++depth) {
    Window r = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    X11ErrorTrap trap(d);
    Status ok = XQueryTree(d, current, &r, &parent, &children, &n);
    if (children) XFree(children);
    if (trap.failed(false) || !ok) return w;
    if (parent == root || parent == None) return current;
    current = parent;
  }
  return w;
}

std::optional<std::string> titleOf(Display* d, const EwmhAtoms& atoms, Window w) {
  if (auto t = textProperty(d, w, atoms.wmName, atoms.utf8String)) return validUtf8(*t);
  // WM_NAME may be STRING (Latin-1) or COMPOUND_TEXT: decoded as its type says.
  return windowText(d, w, XA_WM_NAME, atoms.utf8String);
}

double alphaOf(Display* d, const EwmhAtoms& atoms, Window w, Window frame) {
  auto v = cardinalProperty(d, w, atoms.opacity, XA_CARDINAL);
  if (!v || v->empty()) v = cardinalProperty(d, frame, atoms.opacity, XA_CARDINAL);
  if (!v || v->empty()) return 1;
  return static_cast<double>((*v)[0] & 0xffffffffUL) / 4294967295.0;
}

}  // namespace

std::vector<const char*> EwmhAtoms::names() {
  std::vector<const char*> names = {"_NET_CLIENT_LIST",
                                    "_NET_CLIENT_LIST_STACKING",
                                    "_NET_ACTIVE_WINDOW",
                                    "_NET_SUPPORTING_WM_CHECK",
                                    "_NET_WM_PID",
                                    "_NET_WM_NAME",
                                    "UTF8_STRING",
                                    "_NET_FRAME_EXTENTS",
                                    "_NET_WM_WINDOW_OPACITY",
                                    "_NET_WM_WINDOW_TYPE"};
  names.insert(names.end(), std::begin(kKindAtomNames), std::end(kKindAtomNames));
  return names;
}

EwmhAtoms EwmhAtoms::fromValues(const std::vector<XAtom>& values) {
  EwmhAtoms a;
  constexpr size_t kFixed = 10;
  if (values.size() != kFixed + kKindCount) return a;
  const XAtom* f = values.data();
  a.clientList = f[0], a.clientListStacking = f[1], a.activeWindow = f[2], a.supportingWmCheck = f[3];
  a.wmPid = f[4], a.wmName = f[5], a.utf8String = f[6], a.frameExtents = f[7], a.opacity = f[8];
  a.windowType = f[9];
  a.kinds.assign(values.begin() + kFixed, values.end());
  return a;
}

EwmhAtoms EwmhAtoms::intern(Display* d) {
  if (!d) return {};
  std::vector<const char*> names = EwmhAtoms::names();
  std::vector<Atom> out(names.size(), None);
  X11ErrorTrap trap(d);
  if (!XInternAtoms(d, const_cast<char**>(names.data()), static_cast<int>(names.size()), False, out.data()) &&
      trap.failed(false))
    return {};
  return fromValues(std::vector<XAtom>(out.begin(), out.end()));
}

const EwmhAtoms* EwmhAtomCache::get(X11Connection& x) {
  Display* d = x.display();
  if (!d) return nullptr;
  if (generation_ != x.generation()) {
    atoms_ = EwmhAtoms::intern(d);
    generation_ = x.generation();
  }
  return &atoms_;
}

int64_t layerFor(WindowKind kind) {
  switch (kind) {
    case WindowKind::Normal:
    case WindowKind::Dialog:
      return 0;
    case WindowKind::Desktop:
      return -2147483623;
    case WindowKind::Toolbar:
    case WindowKind::Utility:
    case WindowKind::Splash:
      return 3;
    case WindowKind::Dock:
      return 20;
    case WindowKind::Notification:
      return 25;
    case WindowKind::Menu:
    case WindowKind::DropdownMenu:
    case WindowKind::PopupMenu:
    case WindowKind::Combo:
      return 101;
    case WindowKind::Tooltip:
      return 200;
    case WindowKind::Dnd:
      return 500;
  }
  return 0;
}

bool isDocumentKind(WindowKind kind) { return kind == WindowKind::Normal || kind == WindowKind::Dialog; }

platform::Rect outerFrame(const platform::Rect& client, const FrameExtents& e) {
  return {{client.origin.x - e.left, client.origin.y - e.top},
          {client.size.width + e.left + e.right, client.size.height + e.top + e.bottom}};
}

std::vector<Window> clientsFrontToBack(Display* d, const EwmhAtoms& atoms) {
  if (!d) return {};
  Window root = DefaultRootWindow(d);
  auto list = cardinalProperty(d, root, atoms.clientListStacking, XA_WINDOW);
  if (!list) list = cardinalProperty(d, root, atoms.clientList, XA_WINDOW);
  if (!list) return {};
  // The stacking list runs bottom to top.
  return std::vector<Window>(list->rbegin(), list->rend());
}

std::optional<platform::Pid> windowPid(Display* d, const EwmhAtoms& atoms, Window w) {
  auto v = cardinalProperty(d, w, atoms.wmPid, XA_CARDINAL);
  if (!v || v->empty() || (*v)[0] == 0 || (*v)[0] > 0x7fffffffUL) return resourcePid(d, w);
  return static_cast<platform::Pid>((*v)[0]);
}

std::optional<X11Window> describeWindow(Display* d, const EwmhAtoms& atoms, Window w) {
  if (!d || w == None) return std::nullopt;
  Window root = DefaultRootWindow(d);
  XWindowAttributes attrs{};
  int x = 0, y = 0;
  {
    X11ErrorTrap trap(d);
    Window child = None;
    if (!XGetWindowAttributes(d, w, &attrs) || trap.failed(false)) return std::nullopt;
    if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child) || trap.failed(false)) return std::nullopt;
  }
  X11Window out;
  out.id = w;
  out.frame = frameOf(d, w, root);
  out.pid = windowPid(d, atoms, w);
  out.title = titleOf(d, atoms, w);
  // WM_CLASS is STRING, that is Latin-1.
  if (auto c = wmClass(d, w)) out.wmClassName = latin1ToUtf8(c->second.empty() ? c->first : c->second);
  out.overrideRedirect = attrs.override_redirect;
  out.viewable = attrs.map_state == IsViewable;
  // Without a type, a transient window is a dialog and anything else normal.
  if (auto k = kindOf(d, atoms, w)) {
    out.kind = *k;
  } else {
    Window transientFor = None;
    X11ErrorTrap trap(d);
    out.kind = XGetTransientForHint(d, w, &transientFor) && !trap.failed(false) ? WindowKind::Dialog
                                                                                : WindowKind::Normal;
  }
  platform::Rect client{{static_cast<double>(x), static_cast<double>(y)},
                        {static_cast<double>(attrs.width), static_cast<double>(attrs.height)}};
  auto ext = cardinalProperty(d, w, atoms.frameExtents, XA_CARDINAL);
  if (ext && ext->size() >= 4) {
    FrameExtents e{static_cast<long>((*ext)[0]), static_cast<long>((*ext)[1]), static_cast<long>((*ext)[2]),
                   static_cast<long>((*ext)[3])};
    out.bounds = outerFrame(client, e);
  } else if (out.frame != w) {
    // Reparented without extents: the frame window is the outer rectangle.
    XWindowAttributes fa{};
    int fx = 0, fy = 0;
    Window child = None;
    X11ErrorTrap trap(d);
    if (XGetWindowAttributes(d, out.frame, &fa) &&
        XTranslateCoordinates(d, out.frame, root, 0, 0, &fx, &fy, &child) && !trap.failed(false))
      out.bounds = {{static_cast<double>(fx), static_cast<double>(fy)},
                    {static_cast<double>(fa.width), static_cast<double>(fa.height)}};
    else
      out.bounds = client;
  } else {
    out.bounds = client;
  }
  out.alpha = alphaOf(d, atoms, w, out.frame);
  return out;
}

std::vector<X11Window> listWindows(Display* d, const EwmhAtoms& atoms, bool withPopups) {
  std::vector<X11Window> out;
  if (!d) return out;
  if (withPopups) {
    Window root = DefaultRootWindow(d), r = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    X11ErrorTrap trap(d);
    if (XQueryTree(d, root, &r, &parent, &children, &n) && !trap.failed(false)) {
      for (unsigned int i = n; i-- > 0;) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, children[i], &a) || !a.override_redirect || a.map_state != IsViewable)
          continue;
        if (!kindOf(d, atoms, children[i])) continue;
        if (auto w = describeWindow(d, atoms, children[i])) out.push_back(*w);
      }
    }
    if (children) XFree(children);
  }
  for (Window w : clientsFrontToBack(d, atoms))
    if (auto info = describeWindow(d, atoms, w)) out.push_back(*info);
  return out;
}

bool windowManagerAlive(Display* d, const EwmhAtoms& atoms) {
  if (!d) return false;
  auto check = windowProperty(d, DefaultRootWindow(d), atoms.supportingWmCheck);
  if (!check || *check == None) return false;
  auto self = windowProperty(d, *check, atoms.supportingWmCheck);
  return self && *self == *check;
}

std::optional<Window> activeWindow(Display* d, const EwmhAtoms& atoms) {
  if (!windowManagerAlive(d, atoms)) return std::nullopt;
  auto w = windowProperty(d, DefaultRootWindow(d), atoms.activeWindow);
  if (!w || *w == None) return std::nullopt;
  return w;
}

}  // namespace tamsel::linuxdesk
