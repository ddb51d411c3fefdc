/*
 * Finds the X11 window that belongs to a process and an accessible frame, to identify it, tell its
 * origin or raise it. Each request lists the process's windows anew from the window manager's
 * client list, so no window data is kept between calls. Identification leaves the choice to
 * matchWindow, while origin and raising use the simpler scoring in best. Without a display each
 * request answers that it failed instead of waiting for one.
 */
#include "platform/linux/ax_x11_window.h"

#include "platform/linux/ax_window_match.h"
#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names a macro Success, which the status enum also uses.
#undef Success

#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tamsel::linuxdesk {
namespace {

// Position is in root window coordinates, and the size is that of the client window without the
// window manager's frame. Extents stay empty where the window does not set the property.
struct Candidate {
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;
  std::optional<std::vector<long>> frameExtents, gtkFrameExtents;
};

// Our own guarded connection (losing the display must not end the helper);
// it reconnects when a display comes back.
Display* display() {
  static X11Connection connection;
  return connection.display();
}

std::vector<unsigned long> cardinals(Display* dpy, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  // True means the atom is not created: a name nobody has interned cannot be set on a window, so
  // the answer is empty.
  Atom prop = XInternAtom(dpy, name, True);
  if (prop == None) return out;
  Atom actual;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, prop, 0, 4096, False, type, &actual, &format, &count, &after, &data) == 0 &&
      data) {
    if (format == 32) {
      // Xlib hands over format 32 data as an array of long, 8 bytes each on 64-bit Linux, so
      // reading it as 32-bit integers would give wrong values.
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

// `type` 0 asks for UTF8_STRING.
std::string utf8Property(Display* dpy, Window w, const char* name, Atom type = 0) {
  Atom prop = XInternAtom(dpy, name, True);
  Atom utf8 = type ? type : XInternAtom(dpy, "UTF8_STRING", True);
  if (prop == None || utf8 == None) return "";
  Atom actual;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // The length counts 32-bit units, so at most 16384 bytes of a title are read.
  if (XGetWindowProperty(dpy, w, prop, 0, 4096, False, utf8, &actual, &format, &count, &after, &data) == 0 &&
      data) {
    out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return out;
}

std::vector<Candidate> windowsOf(Display* dpy, platform::Pid pid) {
  std::vector<Candidate> out;
  Window root = DefaultRootWindow(dpy);
  for (unsigned long w : cardinals(dpy, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto pids = cardinals(dpy, w, "_NET_WM_PID", XA_CARDINAL);
    // A window that does not state its process id is never a candidate.
    if (pids.empty() || static_cast<platform::Pid>(pids[0]) != pid) continue;
    XWindowAttributes attrs;
    // A window can close after the list was read; it is then left out.
    if (!XGetWindowAttributes(dpy, w, &attrs)) continue;
    Window child;
    Candidate c;
    c.window = w;
    // The position in attrs is relative to the parent, which is often the window manager's frame,
    // so the client's own corner is translated to the root instead.
    XTranslateCoordinates(dpy, w, root, 0, 0, &c.x, &c.y, &child);
    c.width = attrs.width;
    c.height = attrs.height;
    c.title = utf8Property(dpy, w, "_NET_WM_NAME");
    if (c.title.empty()) c.title = utf8Property(dpy, w, "WM_NAME", AnyPropertyType);
    // Each property holds left, right, top and bottom. Fewer than four values leave the field
    // empty, which keeps "not set" apart from four zeros.
    for (auto [name, field] : {std::pair{"_NET_FRAME_EXTENTS", &c.frameExtents},
                               std::pair{"_GTK_FRAME_EXTENTS", &c.gtkFrameExtents}}) {
      auto v = cardinals(dpy, w, name, XA_CARDINAL);
      // Signed, though the type says cardinal.
      if (v.size() >= 4) *field = std::vector<long>(v.begin(), v.begin() + 4);
    }
    out.push_back(c);
  }
  return out;
}

// The lowest score wins: the difference in width plus that in height, with 100000 added for
// another title. For "Notes" at 800x600, a "Notes" window of 780x590 scores 30 and beats an
// "Other" window of the exact size at 100000. An empty title compares sizes alone, and a tie goes
// to the earlier window. It answers null only for an empty list, and the pointer is good only as
// long as that list.
const Candidate* best(const std::vector<Candidate>& all, const std::string& title, int width, int height) {
  const Candidate* chosen = nullptr;
  long bestScore = LONG_MAX;
  for (const auto& c : all) {
    long score = std::labs(c.width - width) + std::labs(c.height - height);
    if (!title.empty() && c.title != title) score += 100000;
    if (score < bestScore) {
      bestScore = score;
      chosen = &c;
    }
  }
  return chosen;
}

}  // namespace

std::optional<X11WindowIdentity> x11WindowFor(platform::Pid pid, const platform::Rect& frame,
                                              const std::string& name) {
  Display* dpy = display();
  if (!dpy) return std::nullopt;
  std::vector<WindowCandidate> candidates;
  for (const auto& c : windowsOf(dpy, pid)) {
    WindowCandidate w;
    w.id = c.window;
    w.client = {{static_cast<double>(c.x), static_cast<double>(c.y)},
                {static_cast<double>(c.width), static_cast<double>(c.height)}};
    w.frameExtents = c.frameExtents;
    w.gtkFrameExtents = c.gtkFrameExtents;
    w.title = c.title;
    candidates.push_back(std::move(w));
  }
  const WindowCandidate* match = matchWindow(candidates, frame, name);
  if (!match) return std::nullopt;
  // Copied out, since the match does not outlive this call's candidates.
  return X11WindowIdentity{match->id, match->title};
}

std::optional<platform::Point> x11WindowOrigin(platform::Pid pid, const std::string& title, int width, int height) {
  Display* dpy = display();
  if (!dpy) return std::nullopt;
  auto all = windowsOf(dpy, pid);
  const Candidate* c = best(all, title, width, height);
  if (!c) return std::nullopt;
  return platform::Point{static_cast<double>(c->x), static_cast<double>(c->y)};
}

// Success means that the requests were sent, not that the window manager followed them.
// ActionUnsupported means the process has no listed window.
platform::AXStatus x11RaiseWindow(platform::Pid pid, const std::string& title, const platform::Rect& frame) {
  Display* dpy = display();
  if (!dpy) return platform::AXStatus::CannotComplete;
  auto all = windowsOf(dpy, pid);
  const Candidate* c = best(all, title, static_cast<int>(std::lround(frame.width())),
                            static_cast<int>(std::lround(frame.height())));
  if (!c) return platform::AXStatus::ActionUnsupported;
  Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = c->window;
  ev.xclient.message_type = active;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // from a pager-like tool: honoured without focus-stealing checks
  ev.xclient.data.l[1] = CurrentTime;
  // The message goes to the root window with these masks because that is where a window manager
  // listens for such requests.
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XRaiseWindow(dpy, c->window);
  // Nothing here waits for a reply, so without the flush the requests could stay in Xlib's buffer
  // until some later call.
  XFlush(dpy);
  return platform::AXStatus::Success;
}

}  // namespace tamsel::linuxdesk
