// The window list read with pipelined XCB requests: a few round trips whatever its length.
#include "platform/linux/x11/window_list.h"

#include "platform/linux/x11/text.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "platform/linux/x11/resource_pids.h"
#include "platform/linux/x11/xcb_reply.h"

namespace tamsel::linuxdesk {
namespace {

std::optional<WindowKind> kindOf(const xcb_get_property_reply_t* r, const EwmhAtoms& atoms) {
  auto types = propertyCardinals(r, XCB_ATOM_ATOM);
  if (!types) return std::nullopt;
  // The first type we know wins; the list is in order of preference.
  for (uint32_t t : *types) {
    auto it = std::find(atoms.kinds.begin(), atoms.kinds.end(), XAtom{t});
    if (it != atoms.kinds.end()) return static_cast<WindowKind>(it - atoms.kinds.begin());
  }
  return std::nullopt;
}

// The class part of WM_CLASS, or its instance part when the class is empty.
std::optional<std::string> className(const xcb_get_property_reply_t* r) {
  auto raw = propertyText(r, XCB_ATOM_STRING);
  if (!raw) return std::nullopt;
  size_t nul = raw->find('\0');
  std::string instance = raw->substr(0, nul);
  std::string cls = nul == std::string::npos ? "" : raw->substr(nul + 1);
  if (auto end = cls.find('\0'); end != std::string::npos) cls.resize(end);
  // WM_CLASS is STRING, that is Latin-1.
  return latin1ToUtf8(cls.empty() ? instance : cls);
}

// A title as X defines its property's type.
std::optional<std::string> titleText(const xcb_get_property_reply_t* r, XAtom utf8String) {
  auto raw = propertyText(r, XCB_GET_PROPERTY_TYPE_ANY);
  if (!raw) return std::nullopt;
  return decodeXText(nullptr, *raw, encodingOf(r->type, utf8String));
}

double opacityOf(const std::vector<uint32_t>& v) { return static_cast<double>(v[0]) / 4294967295.0; }

struct Scene {
  xcb_connection_t* c;
  xcb_window_t root;
  const EwmhAtoms& atoms;
  const std::unordered_set<XWindow>& rootChildren;
};

// One window being read. Each round it sends the requests of its next step
// (`send`), and once every window has sent, takes their replies (`take`).
class WindowReader {
 public:
  enum class Step { Screen, Describe, Walk, Frame, Done, Dropped };
  WindowReader(XWindow w, Step first) : step_(first) { out_.id = w; }

  bool send(const Scene& s);
  void take(const Scene& s);
  const X11Window* result() const { return step_ == Step::Done ? &out_ : nullptr; }

 private:
  static constexpr int kMaxDepth = 16;

  void takeScreen(const Scene& s);
  void takeDescription(const Scene& s);
  void takeFrame(const Scene& s);
  void followParent(const Scene& s, const xcb_query_tree_reply_t* tree, XWindow queried);
  void toFrameStep();

  Step step_;
  bool sent_ = false;
  X11Window out_;
  xcb_window_t id() const { return static_cast<xcb_window_t>(out_.id); }

  xcb_get_window_attributes_cookie_t attrs_{};
  xcb_get_geometry_cookie_t geometry_{};
  xcb_translate_coordinates_cookie_t origin_{};
  xcb_query_tree_cookie_t tree_{};
  xcb_get_property_cookie_t pid_{}, netName_{}, name_{}, class_{}, type_{}, transient_{}, extents_{},
      opacity_{};

  platform::Rect client_;
  bool hasExtents_ = false, hasAlpha_ = false;
  XWindow walkAt_ = 0;
  int queries_ = 0;
};

bool WindowReader::send(const Scene& s) {
  xcb_connection_t* c = s.c;
  xcb_window_t w = id();
  switch (step_) {
    case Step::Screen:
      attrs_ = xcb_get_window_attributes(c, w);
      type_ = askProperty(c, w, s.atoms.windowType, XCB_ATOM_ATOM);
      break;
    case Step::Describe:
      attrs_ = xcb_get_window_attributes(c, w);
      geometry_ = xcb_get_geometry(c, w);
      origin_ = xcb_translate_coordinates(c, w, s.root, 0, 0);
      tree_ = xcb_query_tree(c, w);
      pid_ = askProperty(c, w, s.atoms.wmPid, XCB_ATOM_CARDINAL);
      netName_ = askProperty(c, w, s.atoms.wmName, s.atoms.utf8String);
      // WM_NAME may be STRING (Latin-1) or COMPOUND_TEXT; accept it as text.
      name_ = askProperty(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
      class_ = askProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
      type_ = askProperty(c, w, s.atoms.windowType, XCB_ATOM_ATOM);
      transient_ = askProperty(c, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
      extents_ = askProperty(c, w, s.atoms.frameExtents, XCB_ATOM_CARDINAL);
      opacity_ = askProperty(c, w, s.atoms.opacity, XCB_ATOM_CARDINAL);
      break;
    case Step::Walk:
      tree_ = xcb_query_tree(c, static_cast<xcb_window_t>(walkAt_));
      break;
    case Step::Frame: {
      auto frame = static_cast<xcb_window_t>(out_.frame);
      if (!hasExtents_) {
        geometry_ = xcb_get_geometry(c, frame);
        origin_ = xcb_translate_coordinates(c, frame, s.root, 0, 0);
      }
      if (!hasAlpha_) opacity_ = askProperty(c, frame, s.atoms.opacity, XCB_ATOM_CARDINAL);
      break;
    }
    case Step::Done:
    case Step::Dropped:
      return sent_ = false;
  }
  return sent_ = true;
}

void WindowReader::take(const Scene& s) {
  if (!sent_) return;
  sent_ = false;
  switch (step_) {
    case Step::Screen:
      takeScreen(s);
      break;
    case Step::Describe:
      takeDescription(s);
      break;
    case Step::Walk:
      followParent(s, awaitXcb(xcb_query_tree_reply, s.c, tree_).get(), walkAt_);
      break;
    case Step::Frame:
      takeFrame(s);
      break;
    case Step::Done:
    case Step::Dropped:
      break;
  }
}

// Only mapped override-redirect windows that carry a type are popups.
void WindowReader::takeScreen(const Scene& s) {
  auto attrs = awaitXcb(xcb_get_window_attributes_reply, s.c, attrs_);
  auto type = awaitProperty(s.c, type_);
  bool popup = attrs && attrs->override_redirect && attrs->map_state == XCB_MAP_STATE_VIEWABLE &&
               kindOf(type.get(), s.atoms);
  step_ = popup ? Step::Describe : Step::Dropped;
}

void WindowReader::takeDescription(const Scene& s) {
  // Every reply is taken, even after a failure, so none is left queued.
  auto attrs = awaitXcb(xcb_get_window_attributes_reply, s.c, attrs_);
  auto geometry = awaitXcb(xcb_get_geometry_reply, s.c, geometry_);
  auto origin = awaitXcb(xcb_translate_coordinates_reply, s.c, origin_);
  auto tree = awaitXcb(xcb_query_tree_reply, s.c, tree_);
  auto pid = awaitProperty(s.c, pid_), netName = awaitProperty(s.c, netName_),
       name = awaitProperty(s.c, name_);
  auto cls = awaitProperty(s.c, class_), type = awaitProperty(s.c, type_);
  auto transient = awaitProperty(s.c, transient_), extents = awaitProperty(s.c, extents_);
  auto opacity = awaitProperty(s.c, opacity_);
  if (!attrs || !geometry || !origin || !origin->same_screen) {
    step_ = Step::Dropped;
    return;
  }
  if (auto v = propertyCardinals(pid.get(), XCB_ATOM_CARDINAL);
      v && !v->empty() && (*v)[0] != 0 && (*v)[0] <= 0x7fffffffU)
    out_.pid = static_cast<platform::Pid>((*v)[0]);
  if (auto t = propertyText(netName.get(), s.atoms.utf8String)) out_.title = validUtf8(*t);
  if (!out_.title) out_.title = titleText(name.get(), s.atoms.utf8String);
  out_.wmClassName = className(cls.get());
  out_.overrideRedirect = attrs->override_redirect;
  out_.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
  // Without a type, a transient window is a dialog and anything else normal.
  if (auto k = kindOf(type.get(), s.atoms)) {
    out_.kind = *k;
  } else {
    auto owner = propertyCardinals(transient.get(), XCB_ATOM_WINDOW);
    out_.kind = owner && !owner->empty() ? WindowKind::Dialog : WindowKind::Normal;
  }
  client_ = {{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)},
             {static_cast<double>(geometry->width), static_cast<double>(geometry->height)}};
  out_.bounds = client_;
  if (auto e = propertyCardinals(extents.get(), XCB_ATOM_CARDINAL); e && e->size() >= 4) {
    // Signed, as Xlib hands them out.
    auto at = [&](size_t i) { return static_cast<long>(static_cast<int32_t>((*e)[i])); };
    out_.bounds = outerFrame(client_, {at(0), at(1), at(2), at(3)});
    hasExtents_ = true;
  }
  if (auto v = propertyCardinals(opacity.get(), XCB_ATOM_CARDINAL); v && !v->empty()) {
    out_.alpha = opacityOf(*v);
    hasAlpha_ = true;
  }
  followParent(s, tree.get(), out_.id);
}

// The frame is the root's child that holds the window; found one level a
// round, but a parent the root's own list names ends the walk at once.
void WindowReader::followParent(const Scene& s, const xcb_query_tree_reply_t* tree, XWindow queried) {
  ++queries_;
  if (!tree) {
    out_.frame = out_.id;
  } else if (tree->parent == s.root || tree->parent == XCB_WINDOW_NONE) {
    out_.frame = queried;
  } else if (queries_ >= kMaxDepth) {
    out_.frame = out_.id;
  } else if (s.rootChildren.count(tree->parent)) {
    out_.frame = tree->parent;
  } else {
    walkAt_ = tree->parent;
    step_ = Step::Walk;
    return;
  }
  toFrameStep();
}

void WindowReader::toFrameStep() {
  bool reparented = out_.frame != out_.id;
  step_ = reparented && (!hasExtents_ || !hasAlpha_) ? Step::Frame : Step::Done;
}

void WindowReader::takeFrame(const Scene& s) {
  if (!hasExtents_) {
    // Reparented without extents: the frame window is the outer rectangle.
    auto geometry = awaitXcb(xcb_get_geometry_reply, s.c, geometry_);
    auto origin = awaitXcb(xcb_translate_coordinates_reply, s.c, origin_);
    if (geometry && origin && origin->same_screen)
      out_.bounds = {{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)},
                     {static_cast<double>(geometry->width), static_cast<double>(geometry->height)}};
  }
  if (!hasAlpha_) {
    auto opacity = awaitProperty(s.c, opacity_);
    if (auto v = propertyCardinals(opacity.get(), XCB_ATOM_CARDINAL); v && !v->empty()) out_.alpha = opacityOf(*v);
  }
  step_ = Step::Done;
}

}  // namespace

std::optional<EwmhAtoms> internAtoms(xcb_connection_t* c) {
  if (!c) return std::nullopt;
  std::vector<const char*> names = EwmhAtoms::names();
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const char* n : names)
    cookies.push_back(xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(n)), n));
  std::vector<XAtom> values;
  for (auto k : cookies) {
    auto r = awaitXcb(xcb_intern_atom_reply, c, k);
    values.push_back(r ? XAtom{r->atom} : XAtom{XCB_ATOM_NONE});
  }
  if (xcb_connection_has_error(c) || std::count(values.begin(), values.end(), XAtom{XCB_ATOM_NONE}) > 0)
    return std::nullopt;
  return EwmhAtoms::fromValues(values);
}

// Windows whose toolkit set no _NET_WM_PID take their creator's pid.
static void fillResourcePids(xcb_connection_t* c, std::vector<X11Window>& windows) {
  std::vector<XWindow> unknown;
  for (const auto& w : windows)
    if (!w.pid) unknown.push_back(w.id);
  if (unknown.empty()) return;
  auto pids = resourcePids(c, unknown);
  size_t i = 0;
  for (auto& w : windows)
    if (!w.pid) w.pid = pids[i++];
}

std::vector<X11Window> readWindowList(xcb_connection_t* c, XWindow root, const EwmhAtoms& atoms,
                                      bool withPopups) {
  if (!c || root == 0) return {};
  auto r = static_cast<xcb_window_t>(root);
  auto stackingK = askProperty(c, r, atoms.clientListStacking, XCB_ATOM_WINDOW);
  auto clientsK = askProperty(c, r, atoms.clientList, XCB_ATOM_WINDOW);
  // Asked even without popups: it names the frames, which spares walking up.
  auto treeK = xcb_query_tree(c, r);
  auto stacking = awaitProperty(c, stackingK), clientList = awaitProperty(c, clientsK);
  auto tree = awaitXcb(xcb_query_tree_reply, c, treeK);
  auto clients = propertyCardinals(stacking.get(), XCB_ATOM_WINDOW);
  if (!clients) clients = propertyCardinals(clientList.get(), XCB_ATOM_WINDOW);

  std::vector<WindowReader> readers;
  std::unordered_set<XWindow> rootChildren;
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    int n = xcb_query_tree_children_length(tree.get());
    rootChildren.insert(children, children + n);
    // Popups first, top of the stack first.
    if (withPopups)
      for (int i = n; i-- > 0;) readers.emplace_back(children[i], WindowReader::Step::Screen);
  }
  // The stacking list runs bottom to top.
  if (clients)
    for (auto it = clients->rbegin(); it != clients->rend(); ++it)
      readers.emplace_back(*it, WindowReader::Step::Describe);

  Scene scene{c, r, atoms, rootChildren};
  while (true) {
    bool asked = false;
    for (auto& reader : readers) asked = reader.send(scene) || asked;
    if (!asked) break;
    for (auto& reader : readers) reader.take(scene);
  }
  std::vector<X11Window> out;
  for (const auto& reader : readers)
    if (const X11Window* w = reader.result()) out.push_back(*w);
  fillResourcePids(c, out);
  return out;
}

X11WindowQuery::X11WindowQuery(std::string displayName) : connection_(std::move(displayName)) {}

std::optional<std::vector<X11Window>> X11WindowQuery::list(bool withPopups) {
  std::lock_guard<std::mutex> guard(mutex_);
  xcb_connection_t* c = connection_.get();
  if (!c) return std::nullopt;
  if (atomsGeneration_ != connection_.generation()) {
    auto atoms = internAtoms(c);
    if (!atoms) return std::nullopt;
    atoms_ = std::move(*atoms);
    atomsGeneration_ = connection_.generation();
  }
  auto out = readWindowList(c, connection_.root(), atoms_, withPopups);
  if (connection_.lost()) return std::nullopt;
  return out;
}

}  // namespace tamsel::linuxdesk
