// The X window behind an accessible window: its place, its identity, raising it.
#include "platform/linux/x11/accessible_window.h"

#include "platform/linux/x11/window_match.h"
#include "platform/linux/x11/connection.h"
#include "platform/linux/x11/window_list.h"
#include "platform/linux/x11/xcb_reply.h"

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

// The reads of the windows' places and titles: pipelined on a connection of
// its own, each step's requests sent before any reply is awaited, so a match
// costs a few round trips however many windows there are.
struct ClientReader {
  XcbConnection connection;
  int atomsGeneration = -1;
  EwmhAtoms atoms;
  XAtom gtkFrameExtents = 0;

  xcb_connection_t* ready() {
    xcb_connection_t* c = connection.get();
    if (!c) return nullptr;
    if (atomsGeneration != connection.generation()) {
      auto interned = internAtoms(c);
      if (!interned) return nullptr;
      atoms = std::move(*interned);
      const char name[] = "_GTK_FRAME_EXTENTS";
      auto r = awaitXcb(xcb_intern_atom_reply, c, xcb_intern_atom(c, 0, sizeof name - 1, name));
      gtkFrameExtents = r ? r->atom : 0;
      atomsGeneration = connection.generation();
    }
    return c;
  }
};

ClientReader& clientReader() {
  static ClientReader reader;
  return reader;
}

// Signed, though the type says cardinal.
std::optional<std::vector<long>> extentsOf(const xcb_get_property_reply_t* r) {
  auto v = propertyCardinals(r, XCB_ATOM_CARDINAL);
  if (!v || v->size() < 4) return std::nullopt;
  std::vector<long> out;
  for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<int32_t>((*v)[i]));
  return out;
}

std::vector<Candidate> windowsOf(platform::Pid pid) {
  ClientReader& reader = clientReader();
  xcb_connection_t* c = reader.ready();
  if (!c) return {};
  const EwmhAtoms& a = reader.atoms;
  const XWindow root = reader.connection.root();
  auto list = awaitProperty(c, askProperty(c, root, a.clientList, XCB_ATOM_WINDOW));
  const std::vector<uint32_t> clients = propertyCardinals(list.get(), XCB_ATOM_WINDOW).value_or(std::vector<uint32_t>{});
  std::vector<xcb_get_property_cookie_t> pidCookies;
  for (uint32_t w : clients) pidCookies.push_back(askProperty(c, w, a.wmPid, XCB_ATOM_CARDINAL));
  std::vector<uint32_t> own;
  for (size_t i = 0; i < clients.size(); ++i) {
    auto pids = propertyCardinals(awaitProperty(c, pidCookies[i]).get(), XCB_ATOM_CARDINAL);
    if (pids && !pids->empty() && static_cast<platform::Pid>((*pids)[0]) == pid) own.push_back(clients[i]);
  }
  struct Asked {
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t netName, name, frame, gtkFrame;
  };
  std::vector<Asked> asked;
  for (uint32_t w : own) {
    asked.push_back({xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, static_cast<xcb_window_t>(root), 0, 0),
                     askProperty(c, w, a.wmName, a.utf8String), askProperty(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY),
                     askProperty(c, w, a.frameExtents, XCB_ATOM_CARDINAL),
                     askProperty(c, w, reader.gtkFrameExtents, XCB_ATOM_CARDINAL)});
  }
  std::vector<Candidate> out;
  for (size_t i = 0; i < own.size(); ++i) {
    auto geometry = awaitXcb(xcb_get_geometry_reply, c, asked[i].geometry);
    auto origin = awaitXcb(xcb_translate_coordinates_reply, c, asked[i].origin);
    auto netName = awaitProperty(c, asked[i].netName);
    auto name = awaitProperty(c, asked[i].name);
    auto frame = awaitProperty(c, asked[i].frame);
    auto gtkFrame = awaitProperty(c, asked[i].gtkFrame);
    // A window gone meanwhile is left out.
    if (!geometry || !origin) continue;
    Candidate k;
    k.window = own[i];
    k.x = origin->dst_x;
    k.y = origin->dst_y;
    k.width = geometry->width;
    k.height = geometry->height;
    k.title = propertyText(netName.get(), a.utf8String).value_or("");
    if (k.title.empty()) k.title = propertyText(name.get(), XCB_GET_PROPERTY_TYPE_ANY).value_or("");
    k.frameExtents = extentsOf(frame.get());
    k.gtkFrameExtents = extentsOf(gtkFrame.get());
    out.push_back(std::move(k));
  }
  return out;
}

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
  std::vector<WindowCandidate> candidates;
  for (const auto& c : windowsOf(pid)) {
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
  return X11WindowIdentity{match->id, match->title};
}

std::optional<platform::Point> x11WindowOrigin(platform::Pid pid, const std::string& title, int width, int height) {
  auto all = windowsOf(pid);
  const Candidate* c = best(all, title, width, height);
  if (!c) return std::nullopt;
  return platform::Point{static_cast<double>(c->x), static_cast<double>(c->y)};
}

platform::AXStatus x11RaiseWindow(platform::Pid pid, const std::string& title, const platform::Rect& frame) {
  Display* dpy = display();
  if (!dpy) return platform::AXStatus::CannotComplete;
  auto all = windowsOf(pid);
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
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XRaiseWindow(dpy, c->window);
  XFlush(dpy);
  return platform::AXStatus::Success;
}

}  // namespace tamsel::linuxdesk
