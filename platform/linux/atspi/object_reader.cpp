// Reading other applications' objects over AT-SPI2: facts, children, windows and frames.
#include "platform/linux/atspi/object_reader.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "platform/linux/atspi/attribute_values.h"
#include "platform/linux/atspi/web_text.h"
#include "platform/linux/atspi/busy_wait.h"
#include "platform/linux/atspi/long_lists.h"

namespace tamsel::linuxdesk {

namespace {
// The re-check of a known application's pid is only a check: a bus daemon
// that does not answer it soon leaves the name as it was.
constexpr int kPidRecheckMs = 250;
// The floor of the core's read slices.
constexpr int kSilentTimeoutMs = 50;

constexpr int kMaxAncestors = 64;

// A browser keeps every tab's document in the window; only the front one shows.
bool isBackgroundPage(const Node& k) {
  switch (k.role) {
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_EMBEDDED:
      return (k.have & kState) && !hasState(k.states, ATSPI_STATE_SHOWING);
    default:
      return false;
  }
}

constexpr int32_t kFarOutside = 32767;

bool plausibleExtents(const std::array<int32_t, 4>& e) {
  const int64_t x = e[0], y = e[1], w = e[2], h = e[3];
  if (w < 0 || h < 0) return false;
  for (int64_t v : {x, y, x + w, y + h}) {
    if (v < -kFarOutside - 1 || v > kFarOutside) return false;
  }
  return true;
}

// How long an application that did not name its toolkit is read with the
// conservative plan before it is asked again.
constexpr double kPlanRetrySeconds = 10.0;

}  // namespace

ObjectReader::ObjectReader(bool keepFacts, bool singleCallsOnly)
    : singleCallsOnly_(singleCallsOnly), kept_(*this, keepFacts), ahead_(*this) {
  store_.setPlanSource([this](const std::string& bus, int timeoutMs) { return planOf(bus, timeoutMs); });
  // Where events keep the toolkit's cache true, it answers every object it lists.
  store_.setFillSource([this](Node& n, int timeoutMs) -> uint32_t {
    const uint32_t filled = kept_.factsKeptNow(n.object.bus) ? fillFromSnapshot(n, timeoutMs) : 0;
    return filled | fillFromIndex(n, timeoutMs);
  });
}

// ---- time-outs and status ----

bool ObjectReader::silentNow(const std::string& bus) const {
  auto it = silentAt_.find(bus);
  return it != silentAt_.end() && monotonicSeconds() - it->second < kFactLifetimeSeconds;
}

int ObjectReader::timeoutMs(const AtspiElement& el) const {
  if (silentNow(el.object().bus)) return kSilentTimeoutMs;
  if (el.timeout() > 0) return timeoutOf(el.timeout());
  auto it = appTimeout_.find(el.object().bus);
  if (it != appTimeout_.end() && it->second > 0) return timeoutOf(it->second);
  return timeoutOf(kDefaultTimeoutSeconds);
}

AXStatus ObjectReader::nodeStatus(const Node& n) const {
  if (!(n.have & kRole)) {
    auto it = n.errors.find(kRole);
    std::string err = it == n.errors.end() ? "" : it->second;
    if (err.empty()) return AXStatus::Failure;
    // Every live object answers GetRole: an unknown method means a dead path.
    return static_cast<AXStatus>(statusForError(err, platform::code(AXStatus::InvalidUIElement)));
  }
  if ((n.have & kState) && hasState(n.states, ATSPI_STATE_DEFUNCT)) return AXStatus::InvalidUIElement;
  return AXStatus::Success;
}

AXStatus ObjectReader::failureOf(const Node& n, uint32_t fetches) const {
  for (uint32_t bit = 1; bit <= kLastFetch; bit <<= 1) {
    if (!(fetches & bit) || (n.have & bit)) continue;
    auto it = n.errors.find(bit);
    if (it == n.errors.end()) continue;
    auto s = static_cast<AXStatus>(statusForError(it->second, platform::code(AXStatus::AttributeUnsupported)));
    if (s == AXStatus::CannotComplete || s == AXStatus::InvalidUIElement) return s;
  }
  return AXStatus::Success;
}

AXStatus ObjectReader::readNode(const AtspiElement& el, std::span<const std::string> names, Node** out) {
  // No name because the search for it went unanswered is no answer, not gone.
  if (el.object().bus.empty()) return silentNow("") ? AXStatus::CannotComplete : AXStatus::InvalidUIElement;
  if (!AtspiBus::instance().ensureConnected()) return AXStatus::CannotComplete;
  store_.trim();
  // A read that takes long (a long list's children) is no gap between looks.
  struct ReadEnd {
    Look& look;
    ~ReadEnd() { look.lastReadAt = monotonicSeconds(); }
  } readEnd{noteRead(el.object().bus)};
  Node& n = store_.get(el.object());
  // The application's own attributes come from its windows and children,
  // not from its name or states.
  const bool appRoot = el.face() == AtspiElement::Face::Object && el.object().path == kRootPath;
  uint32_t fetches = appRoot ? kRole : kBasicFetches;
  // An object met afresh may be a top-level filler, a window only by its parent.
  if (!appRoot && !(n.have & kRole) && !n.pending.count(kRole)) fetches |= kParent;
  // What an attribute asked again needs is read afresh, with the states
  // that tell a live object; the rest serves within its lifetime, as for a
  // different attribute. A name of no facts of its own refreshes them all.
  uint32_t again = 0;
  bool whole = false;
  for (const auto& name : names) {
    const uint32_t needs = fetchesFor(name);
    fetches |= needs;
    if (n.answered.count(name)) again |= needs ? kState | needs : ~0u;
  }
  int timeout = timeoutMs(el);
  const bool kept = kept_.factsKept(el.object().bus, timeout);
  if (kept) {
    // Held facts stay true by the events; only a move makes extents old.
    again = 0;
    if ((n.have & kExtents) && (fetches & kExtents)) kept_.checkWindowsIfDue(n.object.bus, timeout);
    if ((n.have & kExtents) && !store_.extentsCurrent(n)) store_.forget(n, kExtents);
  } else if (n.have & ~kStaticFetches) {
    // Facts read ahead for the walk wait longer for their first use than
    // facts already used wait for a second attribute.
    double lifetime = n.answered.empty() ? kPrefetchLifetimeSeconds : kFactLifetimeSeconds;
    whole = monotonicSeconds() - n.fetchedAt > lifetime;
  }
  if (whole) again = ~0u;
  if (again) store_.forget(n, again);
  // Skip calls whose answer is already known to be empty; the toolkit's
  // cache tells of many before any call.
  store_.fill(n, fetches, timeout);
  // A read that went unanswered above makes the application silent: the
  // calls below wait the shorter time.
  timeout = timeoutMs(el);
  fetches = withoutAbsentInterfaces(n, fetches);
  if (store_.childlessByCount(n)) fetches &= ~kChildren;
  ahead_.sendPlacedReads(timeout);
  store_.send(n, fetches, timeout);
  store_.collect(n, fetches, deadlineAfter(timeout));
  ahead_.readListedLater(n, timeoutMs(el));
  for (const auto& name : names) n.answered.insert(name);
  *out = &n;
  // Facts read ahead must not outlive their application (where facts are
  // kept, the last sync showed it alive).
  if (!kept && AtspiBus::instance().vanished(el.object().bus)) return AXStatus::InvalidUIElement;
  AXStatus s = nodeStatus(n);
  if (s != AXStatus::Success) return s;
  return failureOf(n, fetches);
}

void ObjectReader::fetchMany(const std::vector<Node*>& nodes, uint32_t fetches, int timeoutMs) {
  for (Node* n : nodes) store_.send(*n, fetches, timeoutMs);
  const double until = deadlineAfter(timeoutMs);
  for (Node* n : nodes) store_.collect(*n, fetches, until);
}

// ---- structure ----

std::vector<ObjectRef> ObjectReader::liveChildren(Node& n, int timeoutMs) {
  // The walk asks every element for its children; most have none.
  store_.fill(n, kProps, timeoutMs);
  if (n.object.bus != kRegistryBus && store_.childlessByCount(n)) return {};
  if (n.object.bus != kRegistryBus && (!(n.have & kProps) || (n.childCount < 0 && !(n.have & kChildren)))) {
    // The count tells a long list, which is never listed whole. GTK 3's
    // cache gives none for a list that manages its descendants (a list box):
    // its own answer does.
    if (n.have & kProps) store_.forget(n, kProps);
    store_.send(n, kProps, timeoutMs);
    store_.collect(n, kProps, deadlineAfter(timeoutMs));
    if (store_.childlessByCount(n)) return {};
  }
  if (isLongList(n) && n.object.bus != kRegistryBus) return childrenInItsWindow(n, timeoutMs);
  store_.send(n, kChildren | kProps, timeoutMs);
  store_.collect(n, kChildren | kProps, deadlineAfter(timeoutMs));
  if (n.have & kChildren) return n.children;
  // Toolkits without GetChildren answer by index; one that is still busy
  // listing them would answer each index after the list.
  if (n.childCount <= 0) return {};
  if (auto e = n.errors.find(kChildren); e != n.errors.end() && e->second == DBUS_ERROR_NO_REPLY) return {};
  std::vector<PendingCall> calls;
  for (int i = 0; i < n.childCount && i < 10000; ++i) {
    calls.push_back(
        AtspiBus::instance().send(std::move(Call(n.object, kIfaceAccessible, "GetChildAtIndex").i32(i)), timeoutMs));
  }
  std::vector<ObjectRef> out;
  for (auto& c : calls) {
    if (auto ref = replyObjectRef(c.wait()); ref && !ref->isNull()) out.push_back(*ref);
  }
  AtspiBus::instance().pump();
  return out;
}

std::vector<ObjectRef> ObjectReader::childrenInItsWindow(Node& n, int timeoutMs) {
  const std::string& bus = n.object.bus;
  // A toolkit lists its cache in the square of such a list's length too.
  if (planOf(bus, timeoutMs).objectCache) snapshots_.noteLongList(bus);
  // Where events keep facts, those read serve until the list's children
  // change or anything of the application moves (a scroll announces a value
  // change, which moves every extent).
  const bool kept = kept_.factsKeptNow(bus);
  if (kept && (n.have & kChildren) && n.inViewEpoch == store_.geometryOf(bus) + 1) return n.children;
  // Listed by a cache that gave no count: the listing's length is it.
  if (n.childCount < 0) n.childCount = static_cast<int>(n.children.size());
  auto window = windowOf(n, timeoutMs);
  Node* w = window && *window != n.object ? &store_.get(*window) : nullptr;
  sendExtents(store_, n, timeoutMs);
  if (w) sendExtents(store_, *w, timeoutMs);
  const double until = deadlineAfter(timeoutMs);
  store_.collect(n, kExtents, until);
  if (w) store_.collect(*w, kExtents, until);
  // Without a window to bound it, the list's own extents do (a list whose
  // place is unknown too is read from its start).
  std::optional<Extents> view;
  if (w && w->extents) view = *w->extents;
  if (!view && n.extents) view = *n.extents;
  if (!view) view = Extents{-kFarOutside, -kFarOutside, 2 * kFarOutside, 2 * kFarOutside};
  bool whole = false;
  n.children = childrenInView(store_, n, *view, timeoutMs, &whole);
  // Held only where events keep facts, and as read at this geometry.
  n.inViewEpoch = kept && whole ? store_.geometryOf(bus) + 1 : 0;
  if (kept && whole) n.have |= kChildren;
  return n.children;
}

std::vector<Element> ObjectReader::childrenOf(const AtspiElement& el, Node& n, bool prefetch) {
  using Face = AtspiElement::Face;
  int t = timeoutMs(el);
  if (el.face() == Face::BarItem) return {makeElement(el.object(), Face::Object)};
  std::vector<ObjectRef> refs = liveChildren(n, t);
  // Reads sent ahead for a whole tree level only where the toolkit was shown
  // to bear them; a closed menu's items are listed, not walked.
  const bool closedMenu = n.role == ATSPI_ROLE_MENU && (n.have & kState) && !hasState(n.states, ATSPI_STATE_SHOWING);
  prefetch = prefetch && planOf(n.object.bus, t).readAhead && !closedMenu;
  if (prefetch) ahead_.expandFrontier(t);
  std::vector<Node*> kids;
  for (const auto& r : refs) {
    if (!r.isNull()) kids.push_back(&store_.get(r));
  }
  // A long list (a tree view's twenty thousand cells) is not read whole at
  // once, which would outlast every read's time-out: its first children are,
  // the rest one more for each read the walk makes; popovers and pages to
  // leave out sit among short lists.
  const size_t near = std::min(kids.size(), static_cast<size_t>(kMostChildrenAhead));
  const std::span<Node*> first(kids.data(), near);
  // The reads the walk will make of each child go out now, together; their
  // parents are needed anyway to keep only true children. Facts left from an
  // earlier read are replaced: the child list is fresh, so are they.
  if (prefetch) {
    for (Node* k : first) ahead_.readAhead(*k, n.object, t);
  }
  // Only what keeps true children is waited for here; the rest of the
  // walk's reads arrive while the walk goes on.
  const CallPlan& plan = planOf(n.object.bus, t);
  const bool listsPopovers = plan.listsPopovers, browser = plan.browser;
  const bool isApp = n.object.path == kRootPath;
  // An application's top-level objects are its windows by their parent;
  // a listed popover is told by its parent too.
  // The application's windows are its own whether they show or not.
  const bool dropsHidden = !isApp && !listsUnshown(n.role);
  const uint32_t needed = kProps | kRole | (listsPopovers || browser || dropsHidden ? uint32_t{kState} : 0u) |
                          (isApp || listsPopovers ? uint32_t{kParent} : 0u);
  // Where facts are not kept, facts from an earlier look that decide whether
  // a child is listed are read again: a child left out is asked nothing, so
  // nothing else would ever read it again; so are the application's windows.
  const auto leftOut = [&](const Node& k) {
    return (listsPopovers && isHiddenPopover(k, n.object)) || (browser && isBackgroundPage(k)) ||
           (dropsHidden && isHidden(k, plan));
  };
  std::vector<uint32_t> forgotten(first.size(), 0);
  if (!kept_.factsKeptNow(n.object.bus)) {
    const double started = lookStartedAt(n.object.bus);
    for (size_t i = 0; i < first.size(); ++i) {
      Node& k = *first[i];
      forgotten[i] = store_.noteListedUnder(k, n.object, t);
      // The rest are read again when the walk asks them.
      if (k.fetchedAt < started && (isApp || forgotten[i] || leftOut(k))) store_.forget(k, ~0u);
    }
  } else {
    for (size_t i = 0; i < first.size(); ++i) forgotten[i] = kept_.noteListedUnder(*first[i], n.object, t);
  }
  for (size_t i = 0; i < first.size(); ++i) store_.send(*first[i], needed | forgotten[i], t);
  const double until = deadlineAfter(t);
  for (Node* k : first) store_.collect(*k, needed | kIfaces, until);
  const bool isBar = n.role == ATSPI_ROLE_MENU_BAR;
  std::vector<Element> out;
  std::vector<Node*> kept;
  for (Node* k : first) {
    if (leftOut(*k)) continue;
    if (isApp && k->role == ATSPI_ROLE_WINDOW) {
      // A pop-up menu's window: present the menu itself, as the core expects
      // context menus among the application's children.
      auto inner = liveChildren(*k, t);
      if (inner.size() == 1) {
        Node& m = store_.get(inner[0]);
        fetchMany({&m}, kProps | kRole | kState, t);
        if (m.role == ATSPI_ROLE_MENU || m.role == ATSPI_ROLE_POPUP_MENU) {
          out.push_back(makeElement(m.object));
          kept.push_back(&m);
          continue;
        }
      }
    }
    if (isWindowRole(k->role)) {
      windowCache_[keyOf(k->object)] = k->object;
    } else if (isWindowRole(n.role)) {
      windowCache_[keyOf(k->object)] = n.object;
    } else if (auto it = windowCache_.find(keyOf(n.object)); it != windowCache_.end()) {
      windowCache_[keyOf(k->object)] = it->second;
    }
    // Whether a menu or menu item sits in a menu bar is known here: their
    // roles then need no read of their parents.
    if (isBar || isMenuItemRole(k->role)) barMenu_[keyOf(k->object)] = isBar;
    if (browser) listedBy_[keyOf(k->object)] = n.object;
    if (isBar && k->role == ATSPI_ROLE_MENU) {
      out.push_back(makeElement(k->object, Face::BarItem));
    } else {
      out.push_back(makeElement(k->object));
    }
    kept.push_back(k);
  }
  const auto window = isWindowRole(n.role) ? std::optional<ObjectRef>(n.object) : std::optional<ObjectRef>();
  const auto held = windowCache_.find(keyOf(n.object));
  if (prefetch && kids.size() > near) ahead_.startLongList();
  for (Node* k : std::span<Node*>(kids).subspan(near)) {
    if (prefetch) ahead_.listLater(n.object, k->object);
    if (window) {
      windowCache_[keyOf(k->object)] = *window;
    } else if (held != windowCache_.end()) {
      windowCache_[keyOf(k->object)] = held->second;
    }
    out.push_back(makeElement(k->object));
  }
  if (prefetch) {
    for (Node* k : kept) ahead_.sendLaterReads(*k, t);
  }
  return out;
}

ObjectReader::Look& ObjectReader::noteRead(const std::string& bus) {
  Look& look = looks_[bus];
  const double now = monotonicSeconds();
  if (now - look.lastReadAt > kLookGapSeconds) look.startedAt = now;
  look.lastReadAt = now;
  return look;
}

std::vector<ObjectRef> ObjectReader::applications(int timeoutMs) {
  Node& root = store_.get(ObjectRef{kRegistryBus, kRootPath});
  store_.forget(root, kChildren);
  auto refs = liveChildren(root, timeoutMs);
  std::vector<ObjectRef> out;
  for (auto& r : refs) {
    if (!r.isNull()) out.push_back(ObjectRef{r.bus, kRootPath});
  }
  return out;
}

std::string ObjectReader::busOfPid(Pid pid) {
  const int t = timeoutOf(kDefaultTimeoutSeconds);
  if (!AtspiBus::instance().ensureConnected()) return "";
  if (auto it = pidBus_.find(pid); it != pidBus_.end()) {
    // A bus name is never reused, but the process behind a pid may change;
    // one command asks for the application several times within a moment.
    const double now = monotonicSeconds();
    if (now - pidCheckedAt_[pid] < kFactLifetimeSeconds) return it->second;
    const long long timeoutsBefore = busStats().timeouts;
    if (AtspiBus::instance().unixProcessId(it->second, std::min(t, kPidRecheckMs)) == pid) {
      pidCheckedAt_[pid] = now;
      return it->second;
    }
    // No answer refutes nothing (a name is never reused): a hung bus daemon
    // must not make the application look gone, nor cost a wait of its own.
    if (busStats().timeouts != timeoutsBefore) return it->second;
    busPid_.erase(it->second);
    pidBus_.erase(it);
    pidCheckedAt_.erase(pid);
  }
  if (silentNow("")) return "";
  const long long timeoutsBefore = busStats().timeouts;
  auto apps = applications(t);
  std::vector<PendingCall> calls;
  for (const auto& a : apps) {
    Call c("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    c.str(a.bus);
    calls.push_back(AtspiBus::instance().send(std::move(c), t));
  }
  std::string found;
  for (size_t i = 0; i < calls.size(); ++i) {
    auto p = replyU32(calls[i].wait());
    if (!p) continue;
    busPid_[apps[i].bus] = static_cast<Pid>(*p);
    if (static_cast<Pid>(*p) == pid && found.empty()) found = apps[i].bus;
  }
  AtspiBus::instance().pump();
  if (found.empty() && busStats().timeouts != timeoutsBefore) silentAt_[""] = monotonicSeconds();
  if (!found.empty()) {
    pidBus_[pid] = found;
    pidCheckedAt_[pid] = monotonicSeconds();
    // On first contact: listening to the toolkit's events is part of the
    // connection, not of the first walk.
    const long long syncTimeoutsBefore = busStats().timeouts;
    if (!kept_.factsKept(found, t) && busStats().timeouts != syncTimeoutsBefore) {
      silentAt_[found] = monotonicSeconds();
    }
  }
  return found;
}

std::optional<Pid> ObjectReader::pidOfBus(const std::string& bus, int timeoutMs) {
  auto it = busPid_.find(bus);
  if (it != busPid_.end()) return it->second;
  auto pid = AtspiBus::instance().unixProcessId(bus, timeoutMs);
  if (pid) busPid_[bus] = *pid;
  return pid;
}

std::optional<ObjectRef> ObjectReader::windowOf(Node& start, int timeoutMs) {
  const ObjectRef key = keyOf(start.object);
  if (auto it = windowCache_.find(key); it != windowCache_.end()) return it->second;
  Node* n = &start;
  for (int i = 0; i < kMaxAncestors; ++i) {
    if (!(n->have & kRole)) {
      // Unless it is a window, its parent is asked next: both in one wait.
      store_.send(*n, kRole | (n->parent ? 0u : uint32_t{kParent}), timeoutMs);
      store_.collect(*n, kRole | kParent, deadlineAfter(timeoutMs));
      if (!(n->have & kRole)) return std::nullopt;
    }
    // A parent read earlier serves: objects rarely move between windows.
    if (!isWindowRole(n->role) && !n->parent) {
      store_.send(*n, kParent, timeoutMs);
      store_.collect(*n, kParent, deadlineAfter(timeoutMs));
    }
    // Its parent may have shown a top-level object to be a window.
    if (isWindowRole(n->role)) {
      windowCache_[key] = n->object;
      return n->object;
    }
    if (!n->parent || n->parent->isNull() || n->object.path == kRootPath) return std::nullopt;
    ObjectRef parent = *n->parent;
    if (auto it = windowCache_.find(keyOf(parent)); it != windowCache_.end()) {
      windowCache_[key] = it->second;
      return it->second;
    }
    n = &store_.get(parent);
  }
  return std::nullopt;
}

bool ObjectReader::parentIsMenuBar(Node& n, int timeoutMs) {
  const ObjectRef key = keyOf(n.object);
  if (auto it = barMenu_.find(key); it != barMenu_.end()) return it->second;
  store_.send(n, kParent, timeoutMs);
  store_.collect(n, kParent, deadlineAfter(timeoutMs));
  bool bar = false;
  if (n.parent && !n.parent->isNull()) {
    Node& p = store_.get(*n.parent);
    store_.send(p, kRole, timeoutMs);
    store_.collect(p, kRole, deadlineAfter(timeoutMs));
    bar = (p.have & kRole) && p.role == ATSPI_ROLE_MENU_BAR;
  }
  if (n.have & kParent) barMenu_[key] = bar;
  return bar;
}

bool ObjectReader::comboHasEntry(Node& n, int timeoutMs) {
  auto kids = liveChildren(n, timeoutMs);
  std::vector<Node*> nodes;
  for (auto& k : kids) nodes.push_back(&store_.get(k));
  fetchMany(nodes, kRole, timeoutMs);
  return std::any_of(nodes.begin(), nodes.end(), [](const Node* k) {
    return (k->have & kRole) && (k->role == ATSPI_ROLE_TEXT || k->role == ATSPI_ROLE_ENTRY);
  });
}

NodeFacts ObjectReader::factsOf(const AtspiElement& el, Node& n, int timeoutMs) {
  NodeFacts f;
  f.role = n.role;
  f.states = n.states;
  f.interfaces = n.ifaces;
  f.barItem = el.face() == AtspiElement::Face::BarItem;
  if (el.face() == AtspiElement::Face::Object && isMenuItemRole(n.role)) f.itemInBar = parentIsMenuBar(n, timeoutMs);
  if (n.role == ATSPI_ROLE_COMBO_BOX && !hasState(n.states, ATSPI_STATE_EDITABLE)) {
    f.optionsInPlace = planOf(n.object.bus, timeoutMs).optionChoice != CallPlan::OptionChoice::none;
    if (!f.optionsInPlace) f.comboHasEntry = comboHasEntry(n, timeoutMs);
  }
  if (el.face() == AtspiElement::Face::Object && planOf(n.object.bus, timeoutMs).browser) {
    const auto lister = listedBy_.find(keyOf(n.object));
    const Node* p = lister == listedBy_.end() ? nullptr : store_.find(lister->second);
    webTextFacts(store_, n, p, f, timeoutMs);
  }
  return f;
}

bool ObjectReader::repeatsShownText(const AtspiElement& el, Node& n, int timeoutMs) {
  if (el.face() != AtspiElement::Face::Object || !(n.have & kRole) || !planOf(n.object.bus, timeoutMs).browser)
    return false;
  NodeFacts f;
  f.role = n.role;
  f.interfaces = n.ifaces;
  const auto lister = listedBy_.find(keyOf(n.object));
  const Node* p = lister == listedBy_.end() ? nullptr : store_.find(lister->second);
  webTextFacts(store_, n, p, f, timeoutMs);
  return f.textRun;
}

const CallPlan& ObjectReader::planOf(const std::string& bus, int timeoutMs) {
  auto it = plans_.find(bus);
  if (it != plans_.end() && it->second.answered) return it->second.plan;
  const double now = monotonicSeconds();
  // One that did not name its toolkit (busy, starting) is asked again later.
  if (it != plans_.end() && now - it->second.chosenAt < kPlanRetrySeconds) return it->second.plan;
  ChosenPlan& chosen = plans_[bus];
  chosen.chosenAt = now;
  if (bus == kRegistryBus) {
    chosen.plan = registryPlan();
    chosen.answered = true;
    return chosen.plan;
  }
  // Single Gets: every toolkit answers them, and no plan is known yet.
  bool unanswered = false;
  auto get = [&](const char* prop) -> std::optional<std::string> {
    Call c(ObjectRef{bus, kRootPath}, kIfaceProperties, "Get");
    c.str(kIfaceApplication).str(prop);
    const Reply reply = AtspiBus::instance().call(std::move(c), timeoutMs);
    unanswered = reply.errorName() == DBUS_ERROR_NO_REPLY;
    auto v = replyVariant(reply);
    if (!v) return std::nullopt;
    return v->s.value_or("");
  };
  // The first call to an application may find it busy for seconds (GTK 3's
  // bridge builds its cache at start when listeners are registered): it
  // answers late, not never, while it keeps working.
  BusyWait wait(bus, pidOfBus(bus, timeoutMs), kept_.heardSignals());
  auto toolkit = get("ToolkitName");
  if (!toolkit && unanswered) {
    while (!toolkit && unanswered && wait.stillWorthWaiting()) {
      wait.startTry();
      toolkit = get("ToolkitName");
    }
    if (toolkit) snapshots_.noteBusyBuild(wait);
  }
  auto version = toolkit ? get("Version") : std::nullopt;
  chosen.answered = toolkit.has_value();
  chosen.plan = callPlanFor(toolkit.value_or(""), version.value_or(""));
  if (singleCallsOnly_) chosen.plan = withSingleCallsOnly(chosen.plan);
  if (chosen.plan.ownSocket) AtspiBus::instance().allowOwnSocket(bus);
  return chosen.plan;
}

uint32_t ObjectReader::fillFromIndex(Node& n, int timeoutMs) {
  if ((n.have & kStaticFetches) == kStaticFetches) return 0;
  const CallPlan& plan = planOf(n.object.bus, timeoutMs);
  if (!plan.rolesByCollection) return 0;
  auto f = index_.factsOf(n.object, timeoutMs);
  if (!f) return 0;
  uint32_t filled = 0;
  if (!(n.have & kRole)) {
    n.role = f->role;
    n.have |= kRole;
    filled |= kRole;
  }
  // No match finds Hyperlink, and a static's tells whether it shows words of its own (web_text.h).
  if (plan.interfacesByCollection && !(n.have & kIfaces) && n.role != ATSPI_ROLE_STATIC) {
    n.ifaces = f->ifaces;
    n.have |= kIfaces;
    filled |= kIfaces;
  }
  return filled;
}

void ObjectReader::forgetAllFacts() {
  store_.clear();
  // Listed before the action: what it changed is read live.
  index_.clear();
  ahead_.forget();
  // The next walk may take a snapshot at once: nothing announced dropped this one.
  snapshots_.clear();
  kept_.forgetMatches();
  places_.clear();
}

void ObjectReader::forgetAfterActing(const std::string& bus) {
  if (!kept_.factsKeptNow(bus)) {
    forgetAllFacts();
    return;
  }
  // The toolkit announces what the action changed: the next read syncs with
  // its events first. What is held of other applications goes as before.
  kept_.syncBeforeNextRead(bus);
  store_.clearExcept(bus);
  index_.clear();
  ahead_.forget();
  snapshots_.keepOnly(bus);
  kept_.forgetMatchesExcept(bus);
  places_.clear();
}

void ObjectReader::forgetPlaceOf(const ObjectRef& object) {
  windowCache_.erase(keyOf(object));
  barMenu_.erase(keyOf(object));
  listedBy_.erase(keyOf(object));
}

uint32_t ObjectReader::fillFromSnapshot(Node& k, int timeoutMs, bool listable) {
  // Only where proven: other toolkits' caches may differ from their live answers.
  if (!planOf(k.object.bus, timeoutMs).objectCache) return 0;
  // Before the first listing: a long list already met makes it too dear.
  if (!snapshots_.everTaken(k.object.bus) && !snapshots_.dear(k.object.bus)) {
    for (const Node* n : store_.nodesOf(k.object.bus)) {
      if (isLongList(*n)) snapshots_.noteLongList(k.object.bus);
    }
  }
  return snapshots_.fill(k, timeoutMs, listable, kept_.factsKeptNow(k.object.bus), lookStartedAt(k.object.bus));
}

std::optional<X11WindowIdentity> ObjectReader::windowIdentity(const AtspiElement& el, Node& n, int timeoutMs) {
  store_.send(n, kExtents | kProps, timeoutMs);
  store_.collect(n, kExtents | kProps, deadlineAfter(timeoutMs));
  auto pid = pidOfBus(el.object().bus, timeoutMs);
  auto frame = frameOf(el, n, timeoutMs);
  if (!pid || !frame) return std::nullopt;
  return places_.identityOf(n, *pid, *frame);
}

std::optional<platform::Rect> ObjectReader::frameOf(const AtspiElement& el, Node& n, int timeoutMs) {
  auto e = extentOf(el, n, timeoutMs);
  if (!e || !e->placed) return std::nullopt;
  return e->rect;
}

auto ObjectReader::extentOf(const AtspiElement& el, Node& n, int timeoutMs) -> std::optional<Extent> {
  if ((n.have & kExtents) && kept_.factsKeptNow(n.object.bus)) {
    // Held extents read for no frame until now: the windows are checked first.
    kept_.checkWindowsIfDue(n.object.bus, timeoutMs);
    if (!store_.extentsCurrent(n)) {
      store_.forget(n, kExtents);
      store_.send(n, kExtents, timeoutMs);
      store_.collect(n, kExtents, deadlineAfter(timeoutMs));
    }
  }
  if (!(n.have & kExtents) || !n.extents) return std::nullopt;
  auto [x, y, w, h] = *n.extents;
  // No X screen reaches past 16-bit coordinates: such a frame (a dialog
  // answering INT_MIN) says the toolkit does not know where the object is.
  if (!plausibleExtents(*n.extents)) return std::nullopt;
  platform::Rect r{{static_cast<double>(x), static_cast<double>(y)},
                   {static_cast<double>(w), static_cast<double>(h)}};
  // A menu directly in a menu bar: its own extents are the title's; the menu
  // face spans the items it shows, and has no size while closed.
  if (el.face() == AtspiElement::Face::Object && n.role == ATSPI_ROLE_MENU && parentIsMenuBar(n, timeoutMs)) {
    auto kids = liveChildren(n, timeoutMs);
    std::vector<Node*> nodes;
    for (auto& k : kids) nodes.push_back(&store_.get(k));
    // Kept facts stay true by the events (a menu that opens announces its
    // items shown); only a move makes their extents old.
    const bool kept = kept_.factsKeptNow(n.object.bus);
    for (Node* k : nodes) {
      if (!kept) {
        store_.forget(*k, kExtents | kState);
      } else if ((k->have & kExtents) && !store_.extentsCurrent(*k)) {
        store_.forget(*k, kExtents);
      }
    }
    fetchMany(nodes, kExtents | kState, timeoutMs);
    std::optional<platform::Rect> u;
    for (Node* k : nodes) {
      if (!k->extents || !hasState(k->states, ATSPI_STATE_SHOWING)) continue;
      auto [kx, ky, kw, kh] = *k->extents;
      if (kw <= 0 || kh <= 0) continue;
      double x0 = kx, y0 = ky, x1 = kx + kw, y1 = ky + kh;
      if (u) {
        x0 = std::min(x0, u->minX());
        y0 = std::min(y0, u->minY());
        x1 = std::max(x1, u->maxX());
        y1 = std::max(y1, u->maxY());
      }
      u = platform::Rect{{x0, y0}, {x1 - x0, y1 - y0}};
    }
    r = u.value_or(platform::Rect{{r.origin.x, r.origin.y + r.size.height}, {0, 0}});
  }
  if (windowRelativeFrames(el.object().bus, timeoutMs)) {
    // On X11 a GTK 4 window whose place is unknown keeps its relative frame,
    // as before; on Wayland an unplaced frame would be a guess on the screen.
    const bool wayland = everyFrameWindowRelative();
    const Extent unplaced{r, !wayland};
    auto window = windowOf(n, timeoutMs);
    if (!window) return unplaced;
    Node& wn = store_.get(*window);
    store_.send(wn, kExtents | kProps, timeoutMs);
    store_.collect(wn, kExtents | kProps, deadlineAfter(timeoutMs));
    auto pid = pidOfBus(el.object().bus, timeoutMs);
    if (!pid || !wn.extents) return unplaced;
    auto origin = places_.originOf(*pid, wn);
    if (!origin) {
      if (!wayland) return unplaced;
      auto [wx, wy, ww, wh] = *wn.extents;
      const platform::Rect inWindow{{static_cast<double>(wx), static_cast<double>(wy)},
                                    {static_cast<double>(ww), static_cast<double>(wh)}};
      // Scrolled out of its window: not shown, as a placed frame would tell.
      if (!r.intersects(inWindow) && !(r.size.width <= 0 || r.size.height <= 0)) return std::nullopt;
      return unplaced;
    }
    r.origin.x += origin->x - (*wn.extents)[0];
    r.origin.y += origin->y - (*wn.extents)[1];
  }
  return Extent{r};
}

}  // namespace tamsel::linuxdesk
