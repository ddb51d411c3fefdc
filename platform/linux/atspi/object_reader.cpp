#include "platform/linux/atspi/service.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "platform/linux/atspi/accessibility.h"

namespace tamsel::linuxdesk {
namespace {

constexpr int kMaxAncestors = 64;
// What the walk reads of every element; sent for children as soon as their
// parent's child list is known.
constexpr uint32_t kWalkFetches = kProps | kRole | kState | kIfaces | kExtents;
// What the walk reads only of elements that get a record.
constexpr uint32_t kRecordFetches = kText | kValue | kActions;

// GTK 3 lists its buttons' popovers under the window, hidden ones too,
// though they name the button as parent. Other objects that name another
// parent (LibreOffice's root pane names none of its frame's) are shown
// content and stay.
bool isHiddenPopover(const Node& k, const ObjectRef& listedUnder) {
  if (!k.parent || k.parent->isNull() || *k.parent == listedUnder) return false;
  if (!(k.have & kState)) return false;
  return !hasState(k.states, ATSPI_STATE_SHOWING);
}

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

// Roles that only hold other objects.
bool isPlainContainer(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_TOOL_BAR:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
      return true;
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

// How long an X window's place serves the frames of its elements: a walk
// reads them in a burst; a window moved since is asked again.
constexpr double kWindowOriginSeconds = 0.2;
// How long an accessible window's X window serves unchanged.
constexpr double kWindowIdentitySeconds = 1.0;

// How long an application that did not name its toolkit is read with the
// conservative plan before it is asked again.
constexpr double kPlanRetrySeconds = 10.0;

}  // namespace

AtspiService::AtspiService(bool keepFacts) : keepFacts_(keepFacts) {
  store_.setPlanSource([this](const std::string& bus, int timeoutMs) { return planOf(bus, timeoutMs); });
  // Where events keep the toolkit's cache true, it answers every object it lists.
  store_.setFillSource([this](Node& n, int timeoutMs) -> uint32_t {
    return factsKeptNow(n.object.bus) ? fillFromBulk(n, timeoutMs) : 0;
  });
}

// ---- time-outs and status ----

int AtspiService::timeoutMs(const AtspiElement& el) const {
  if (el.timeout() > 0) return timeoutOf(el.timeout());
  auto it = appTimeout_.find(el.object().bus);
  if (it != appTimeout_.end() && it->second > 0) return timeoutOf(it->second);
  return timeoutOf(kDefaultTimeoutSeconds);
}

AXStatus AtspiService::nodeStatus(const Node& n) const {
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

AXStatus AtspiService::failureOf(const Node& n, uint32_t fetches) const {
  for (uint32_t bit = 1; bit <= kLastFetch; bit <<= 1) {
    if (!(fetches & bit) || (n.have & bit)) continue;
    auto it = n.errors.find(bit);
    if (it == n.errors.end()) continue;
    auto s = static_cast<AXStatus>(statusForError(it->second, platform::code(AXStatus::AttributeUnsupported)));
    if (s == AXStatus::CannotComplete || s == AXStatus::InvalidUIElement) return s;
  }
  return AXStatus::Success;
}

AXStatus AtspiService::readNode(const AtspiElement& el, std::span<const std::string> names, Node** out) {
  if (el.object().bus.empty()) return AXStatus::InvalidUIElement;
  if (!AtspiBus::instance().ensureConnected()) return AXStatus::CannotComplete;
  store_.trim();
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
  for (const auto& name : names) {
    const uint32_t needs = fetchesFor(name);
    fetches |= needs;
    if (n.answered.count(name)) again |= needs ? kState | needs : ~0u;
  }
  const bool kept = factsKept(el.object().bus, timeoutMs(el));
  if (kept) {
    // Held facts stay true by the events; only a move makes extents old.
    again = 0;
    if ((n.have & kExtents) && !store_.extentsCurrent(n)) store_.forget(n, kExtents);
  } else if (n.have & ~kStaticFetches) {
    // Facts read ahead for the walk wait longer for their first use than
    // facts already used wait for a second attribute.
    double lifetime = n.answered.empty() ? kPrefetchLifetimeSeconds : kFactLifetimeSeconds;
    if (monotonicSeconds() - n.fetchedAt > lifetime) again = ~0u;
  }
  if (again) store_.forget(n, again);
  // Skip calls whose answer is already known to be empty; the toolkit's
  // cache tells of many before any call.
  store_.fill(n, fetches, timeoutMs(el));
  fetches = withoutAbsentInterfaces(n, fetches);
  if (store_.childlessByCount(n)) fetches &= ~kChildren;
  sendPlacedReads(timeoutMs(el));
  store_.send(n, fetches, timeoutMs(el));
  store_.collect(n, fetches, deadlineAfter(timeoutMs(el)));
  readListedLater(n, timeoutMs(el));
  for (const auto& name : names) n.answered.insert(name);
  *out = &n;
  // Facts read ahead must not outlive their application (where facts are
  // kept, the last sync showed it alive).
  if (!kept && AtspiBus::instance().vanished(el.object().bus)) return AXStatus::InvalidUIElement;
  AXStatus s = nodeStatus(n);
  if (s != AXStatus::Success) return s;
  return failureOf(n, fetches);
}

void AtspiService::fetchMany(const std::vector<Node*>& nodes, uint32_t fetches, int timeoutMs) {
  for (Node* n : nodes) store_.send(*n, fetches, timeoutMs);
  const double until = deadlineAfter(timeoutMs);
  for (Node* n : nodes) store_.collect(*n, fetches, until);
}

// ---- structure ----

std::vector<ObjectRef> AtspiService::liveChildren(Node& n, int timeoutMs) {
  // The walk asks every element for its children; most have none.
  store_.fill(n, kProps, timeoutMs);
  if (n.object.bus != kRegistryBus && store_.childlessByCount(n)) return {};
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

std::vector<Element> AtspiService::childrenOf(const AtspiElement& el, Node& n, bool prefetch) {
  using Face = AtspiElement::Face;
  int t = timeoutMs(el);
  if (el.face() == Face::BarItem) return {makeElement(el.object(), Face::Object)};
  std::vector<ObjectRef> refs = liveChildren(n, t);
  // Reads sent ahead for a whole tree level only where the toolkit was shown
  // to bear them; a closed menu's items are listed, not walked.
  const bool closedMenu = n.role == ATSPI_ROLE_MENU && (n.have & kState) && !hasState(n.states, ATSPI_STATE_SHOWING);
  prefetch = prefetch && planOf(n.object.bus, t).readAhead && !closedMenu;
  if (prefetch) expandFrontier(t);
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
    for (Node* k : first) readAhead(*k, n.object, t);
  }
  // Only what keeps true children is waited for here; the rest of the
  // walk's reads arrive while the walk goes on.
  const CallPlan& plan = planOf(n.object.bus, t);
  const bool listsPopovers = plan.listsPopovers, browser = plan.browser;
  const bool isApp = n.object.path == kRootPath;
  // An application's top-level objects are its windows by their parent;
  // a listed popover is told by its parent too.
  const uint32_t needed = kProps | kRole | (listsPopovers || browser ? uint32_t{kState} : 0u) |
                          (isApp || listsPopovers ? uint32_t{kParent} : 0u);
  for (Node* k : first) store_.send(*k, needed, t);
  const double until = deadlineAfter(t);
  for (Node* k : first) store_.collect(*k, needed | kIfaces, until);
  const bool isBar = n.role == ATSPI_ROLE_MENU_BAR;
  std::vector<Element> out;
  std::vector<Node*> kept;
  for (Node* k : first) {
    if (listsPopovers && isHiddenPopover(*k, n.object)) continue;
    if (browser && isBackgroundPage(*k)) continue;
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
    if (isBar && k->role == ATSPI_ROLE_MENU) {
      barMenu_[keyOf(k->object)] = true;
      out.push_back(makeElement(k->object, Face::BarItem));
    } else {
      out.push_back(makeElement(k->object));
    }
    kept.push_back(k);
  }
  const auto window = isWindowRole(n.role) ? std::optional<ObjectRef>(n.object) : std::optional<ObjectRef>();
  const auto held = windowCache_.find(keyOf(n.object));
  if (prefetch && kids.size() > near) listedLater_.clear();
  for (Node* k : std::span<Node*>(kids).subspan(near)) {
    if (prefetch) listedLater_.push_back({n.object, k->object});
    if (window) {
      windowCache_[keyOf(k->object)] = *window;
    } else if (held != windowCache_.end()) {
      windowCache_[keyOf(k->object)] = held->second;
    }
    out.push_back(makeElement(k->object));
  }
  if (prefetch) {
    for (Node* k : kept) sendLaterReads(*k, t);
  }
  return out;
}

std::vector<ObjectRef> AtspiService::applications(int timeoutMs) {
  Node& root = store_.get(ObjectRef{kRegistryBus, kRootPath});
  store_.forget(root, kChildren);
  auto refs = liveChildren(root, timeoutMs);
  std::vector<ObjectRef> out;
  for (auto& r : refs) {
    if (!r.isNull()) out.push_back(ObjectRef{r.bus, kRootPath});
  }
  return out;
}

std::optional<Pid> AtspiService::pidOfBus(const std::string& bus, int timeoutMs) {
  auto it = busPid_.find(bus);
  if (it != busPid_.end()) return it->second;
  auto pid = AtspiBus::instance().unixProcessId(bus, timeoutMs);
  if (pid) busPid_[bus] = *pid;
  return pid;
}

std::optional<ObjectRef> AtspiService::windowOf(Node& start, int timeoutMs) {
  std::string key = keyOf(start.object);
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

bool AtspiService::parentIsMenuBar(Node& n, int timeoutMs) {
  std::string key = keyOf(n.object);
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

bool AtspiService::comboHasEntry(Node& n, int timeoutMs) {
  auto kids = liveChildren(n, timeoutMs);
  std::vector<Node*> nodes;
  for (auto& k : kids) nodes.push_back(&store_.get(k));
  fetchMany(nodes, kRole, timeoutMs);
  return std::any_of(nodes.begin(), nodes.end(), [](const Node* k) {
    return (k->have & kRole) && (k->role == ATSPI_ROLE_TEXT || k->role == ATSPI_ROLE_ENTRY);
  });
}

NodeFacts AtspiService::factsOf(const AtspiElement& el, Node& n, int timeoutMs) {
  NodeFacts f;
  f.role = n.role;
  f.states = n.states;
  f.interfaces = n.ifaces;
  f.barItem = el.face() == AtspiElement::Face::BarItem;
  if (n.role == ATSPI_ROLE_COMBO_BOX && !hasState(n.states, ATSPI_STATE_EDITABLE)) {
    f.comboHasEntry = comboHasEntry(n, timeoutMs);
  }
  return f;
}

const CallPlan& AtspiService::planOf(const std::string& bus, int timeoutMs) {
  const double now = monotonicSeconds();
  if (auto it = plans_.find(bus); it != plans_.end()) {
    // One that did not name its toolkit (busy, starting) is asked again later.
    if (it->second.answered || now - it->second.chosenAt < kPlanRetrySeconds) return it->second.plan;
  }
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
  BusyWait wait = startBusyWait(bus, timeoutMs);
  auto toolkit = get("ToolkitName");
  if (!toolkit && unanswered) {
    while (!toolkit && unanswered && stillWorthWaiting(wait)) {
      wait.heardBefore = heardSignals_;
      toolkit = get("ToolkitName");
    }
    if (toolkit) noteBusyBuild(wait);
  }
  auto version = toolkit ? get("Version") : std::nullopt;
  chosen.answered = toolkit.has_value();
  chosen.plan = callPlanFor(toolkit.value_or(""), version.value_or(""));
  if (chosen.plan.ownSocket) AtspiBus::instance().allowOwnSocket(bus);
  return chosen.plan;
}

void AtspiService::readAhead(Node& k, const ObjectRef& listedUnder, int timeoutMs) {
  double now = monotonicSeconds();
  uint32_t filled = 0;
  const Node* owner = store_.find(listedUnder);
  const bool listable = !(owner && (owner->have & kState) && hasState(owner->states, ATSPI_STATE_MANAGES_DESCENDANTS));
  const bool kept = factsKeptNow(k.object.bus);
  if (kept) {
    // Held facts are true by the events: read only what is missing.
    if ((k.have & kExtents) && !store_.extentsCurrent(k)) store_.forget(k, kExtents);
    k.prefetchedAt = now;
    if ((k.have & kBasicFetches) != kBasicFetches) filled = fillFromBulk(k, timeoutMs, listable);
  } else {
    // Read ahead moments ago (by the frontier): those answers are coming.
    if (now - k.prefetchedAt < kFactLifetimeSeconds && k.answered.empty()) return;
    // Anything older, answered or still on the wire, is replaced.
    k.pending.clear();
    store_.forget(k, ~0u);
    k.prefetchedAt = now;
    // GTK 4's cache lists an application's root with no parent and no children.
    filled = k.object.path == kRootPath ? 0 : fillFromBulk(k, timeoutMs, listable);
  }
  // Its basic facts at hand, held or just filled.
  const bool known = (kept ? k.have : filled) & kProps;
  // A hidden popover listed under the window is dropped from the walk: its
  // basic facts show it, and nothing more is read of it.
  if (known && listsPopovers(k.object.bus, timeoutMs) && isHiddenPopover(k, listedUnder)) return;
  // The application's own children are windows or not by their parent.
  const uint32_t parent = listedUnder.path == kRootPath ? uint32_t{kParent} : 0u;
  store_.send(k, (kWalkFetches | parent) & ~filled, timeoutMs);
  // With the facts at hand, the reads that wait on them go out at once;
  // objects that name another parent are not this walk's.
  const bool ownChild = !k.parent || k.parent->isNull() || *k.parent == listedUnder;
  if (known && ownChild) sendLaterReads(k, timeoutMs);
}

void AtspiService::sendLaterReads(Node& k, int timeoutMs) {
  uint32_t more = 0;
  // A menu's items are read when the walk opens it: closed menus are not walked.
  if ((k.have & kProps) && k.childCount > 0 && k.childCount <= kMostChildrenAhead && !k.pending.count(kChildren) &&
      k.role != ATSPI_ROLE_MENU) {
    if (!(k.have & kChildren)) {
      more |= kChildren;
      frontier_.push_back(k.object);
    } else if (!k.children.empty() && !store_.find(k.children.front())) {
      // Listed by the toolkit's cache: the next level is read ahead without waiting for a list.
      frontier_.push_back(k.object);
    }
  }
  if (k.have & kIfaces) {
    if ((k.ifaces & kHasText) && isTextRole(k.role)) more |= kText;
    // Containers get no record, so nobody asks for their value or actions
    // (GTK 4 gives every panel the Action interface); one who does reads them then.
    if (!isPlainContainer(k.role)) {
      if (k.ifaces & kHasValue) more |= kValue;
      if (k.ifaces & kHasAction) more |= kActions;
    }
  }
  // What only a record needs waits for the element's place: one outside its
  // window gets no record (a long list scrolled away).
  const uint32_t forRecord = more & kRecordFetches;
  if (forRecord && !(k.have & kExtents) && k.pending.count(kExtents)) {
    awaitingPlace_.push_back({k.object, forRecord});
    more &= ~forRecord;
  } else if (forRecord && outsideItsWindow(k)) {
    more &= ~forRecord;
  }
  sendReads(k, more, timeoutMs);
}

void AtspiService::sendReads(Node& k, uint32_t fetches, int timeoutMs) {
  if (!fetches) return;
  store_.send(k, fetches, timeoutMs);
  // Actions read one by one need their count first: the frontier sends the
  // rest as soon as it arrives, not when the walk asks for them.
  if ((fetches & kActions) && !planOf(k.object.bus, timeoutMs).actionsAtOnce) actionCounts_.push_back(k.object);
}

bool AtspiService::outsideItsWindow(const Node& k) {
  if (!(k.have & kExtents) || !k.extents) return false;
  auto it = windowCache_.find(keyOf(k.object));
  if (it == windowCache_.end() && k.parent) it = windowCache_.find(keyOf(*k.parent));
  if (it == windowCache_.end()) return false;
  const Node* w = store_.find(it->second);
  if (!w || w == &k || !(w->have & kExtents) || !w->extents) return false;
  const auto& e = *k.extents;
  const auto& we = *w->extents;
  const int64_t x0 = e[0], y0 = e[1], x1 = x0 + e[2], y1 = y0 + e[3];
  const int64_t wx0 = we[0], wy0 = we[1], wx1 = wx0 + we[2], wy1 = wy0 + we[3];
  return x0 >= wx1 || y0 >= wy1 || x1 <= wx0 || y1 <= wy0;
}

void AtspiService::readListedLater(const Node& read, int timeoutMs) {
  // Only while the walk is in that list: a list it left costs nothing more.
  for (int i = 0; i < 2 && !listedLater_.empty(); ++i) {
    if (!read.parent || *read.parent != listedLater_.front().first) return;
    auto [parent, kid] = std::move(listedLater_.front());
    listedLater_.pop_front();
    readAhead(store_.get(kid), parent, timeoutMs);
  }
}

void AtspiService::sendPlacedReads(int timeoutMs) {
  if (awaitingPlace_.empty()) return;
  AtspiBus::instance().pump();
  // Answers come in the order asked: the first still on its way ends the look.
  while (!awaitingPlace_.empty()) {
    const AwaitingPlace& a = awaitingPlace_.front();
    if (Node* k = store_.find(a.object)) {
      auto it = k->pending.find(kExtents);
      if (it != k->pending.end()) {
        if (!it->second.done()) return;
        store_.collect(*k, kExtents, deadlineAfter(timeoutMs));
      }
      if ((k->have & kExtents) && !outsideItsWindow(*k)) sendReads(*k, a.fetches, timeoutMs);
    }
    awaitingPlace_.pop_front();
  }
}

void AtspiService::sendArrivedActionReads(int timeoutMs) {
  std::vector<ObjectRef> waiting;
  for (const auto& ref : std::exchange(actionCounts_, {})) {
    Node& n = store_.get(ref);
    auto it = n.pending.find(kActions);
    if (it == n.pending.end() || !it->second.taken.empty()) continue;
    store_.sendActionReads(n, timeoutMs);
    if (it = n.pending.find(kActions); it != n.pending.end() && it->second.taken.empty()) waiting.push_back(ref);
  }
  actionCounts_ = std::move(waiting);
}

void AtspiService::forgetAllFacts() {
  store_.clear();
  actionCounts_.clear();
  awaitingPlace_.clear();
  listedLater_.clear();
  bulk_.clear();
  // The next walk may take a snapshot at once: nothing announced dropped this one.
  bulkTakenAt_.clear();
  bulkMisses_.clear();
  collectionAnswers_.clear();
  windowOrigins_.clear();
  windowIdentities_.clear();
}

void AtspiService::forgetAfterActing(const std::string& bus) {
  if (!factsKeptNow(bus)) {
    forgetAllFacts();
    return;
  }
  // The toolkit announces what the action changed: the next read syncs with
  // its events first. What is held of other applications goes as before.
  double& syncedAt = kept_[bus].syncedAt;
  syncedAt = std::min(syncedAt, monotonicSeconds() - kEventSyncSeconds);
  store_.clearExcept(bus);
  actionCounts_.clear();
  awaitingPlace_.clear();
  listedLater_.clear();
  std::erase_if(bulk_, [&](const auto& entry) { return entry.first != bus; });
  std::erase_if(collectionAnswers_, [&](const auto& entry) { return entry.first != bus; });
  windowOrigins_.clear();
  windowIdentities_.clear();
}

void AtspiService::expandFrontier(int timeoutMs) {
  sendPlacedReads(timeoutMs);
  if (frontier_.empty() && actionCounts_.empty()) return;
  AtspiBus::instance().pump();
  sendArrivedActionReads(timeoutMs);
  // Reading ahead adds to the frontier: expand the nodes it held until now.
  const std::vector<ObjectRef> held = std::exchange(frontier_, {});
  for (const auto& ref : held) {
    Node& f = store_.get(ref);
    auto it = f.pending.find(kChildren);
    if (it == f.pending.end() && !(f.have & kChildren)) continue;
    if (it != f.pending.end() && !it->second.done()) {
      frontier_.push_back(ref);
      continue;
    }
    store_.collect(f, kChildren, deadlineAfter(timeoutMs));
    // Their window is known before the walk lists them: what lies outside it gets no record reads.
    std::optional<ObjectRef> window;
    if (isWindowRole(f.role)) {
      window = f.object;
    } else if (auto w = windowCache_.find(keyOf(f.object)); w != windowCache_.end()) {
      window = w->second;
    }
    for (const auto& kid : f.children) {
      if (kid.isNull()) continue;
      if (window) windowCache_.try_emplace(keyOf(kid), *window);
      readAhead(store_.get(kid), f.object, timeoutMs);
    }
  }
}

std::optional<X11WindowIdentity> AtspiService::windowIdentity(const AtspiElement& el, Node& n, int timeoutMs) {
  store_.send(n, kExtents | kProps, timeoutMs);
  store_.collect(n, kExtents | kProps, deadlineAfter(timeoutMs));
  auto pid = pidOfBus(el.object().bus, timeoutMs);
  auto frame = frameOf(el, n, timeoutMs);
  if (!pid || !frame) return std::nullopt;
  // Every observation names its window, and a settle polls: the X server is
  // asked again once the window moved, was renamed or a moment passed.
  const double now = monotonicSeconds();
  WindowIdentityMemo& memo = windowIdentities_[keyOf(n.object)];
  if (memo.identity && now - memo.at < kWindowIdentitySeconds && memo.pid == *pid && memo.frame == *frame &&
      memo.name == n.name) {
    return memo.identity;
  }
  memo = WindowIdentityMemo{now, *pid, *frame, n.name, x11WindowFor(*pid, *frame, n.name)};
  return memo.identity;
}

std::optional<platform::Point> AtspiService::windowOriginOf(Pid pid, const Node& window) {
  const auto& e = *window.extents;
  const double now = monotonicSeconds();
  WindowOrigin& memo = windowOrigins_[keyOf(window.object)];
  // Every element of a walk asks for its window's place: the X server is
  // asked once for a burst of them, not once per element.
  if (now - memo.at < kWindowOriginSeconds && memo.pid == pid && memo.title == window.name &&
      memo.width == e[2] && memo.height == e[3]) {
    return memo.origin;
  }
  memo = WindowOrigin{now, pid, window.name, e[2], e[3], windowOrigin(pid, window.name, e[2], e[3])};
  return memo.origin;
}

std::optional<platform::Rect> AtspiService::frameOf(const AtspiElement& el, Node& n, int timeoutMs) {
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
    for (Node* k : nodes) store_.forget(*k, kExtents | kState);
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
    auto window = windowOf(n, timeoutMs);
    if (!window) return r;
    Node& wn = store_.get(*window);
    store_.send(wn, kExtents | kProps, timeoutMs);
    store_.collect(wn, kExtents | kProps, deadlineAfter(timeoutMs));
    auto pid = pidOfBus(el.object().bus, timeoutMs);
    if (!pid || !wn.extents) return r;
    if (auto origin = windowOriginOf(*pid, wn)) {
      r.origin.x += origin->x - (*wn.extents)[0];
      r.origin.y += origin->y - (*wn.extents)[1];
    }
  }
  return r;
}

}  // namespace tamsel::linuxdesk
