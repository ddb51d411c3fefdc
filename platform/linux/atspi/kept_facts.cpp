// Kept facts: what one observation read, serving the next while the toolkit's events say it holds.
#include "platform/linux/atspi/kept_facts.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <utility>

#include "platform/linux/atspi/busy_wait.h"
#include "platform/linux/atspi/object_reader.h"
#include "platform/linux/atspi/vocabulary.h"

namespace tamsel::linuxdesk {
namespace {

constexpr char kRegistryPath[] = "/org/a11y/atspi/registry";
constexpr char kIfaceRegistry[] = "org.a11y.atspi.Registry";
constexpr char kIfacePeer[] = "org.freedesktop.DBus.Peer";
constexpr uint32_t kAllFacts = ~kStaticFetches;

// An item of an item view: made and dropped by its view without an event.
bool isItemRole(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TREE_ITEM:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
      return true;
    default:
      return false;
  }
}

// Roles whose objects a widget toolkit gives no children: their count of
// none stands until an event says otherwise.
bool holdsNoChildren(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

KeptFacts::KeptFacts(ObjectReader& reader, bool enabled)
    : reader_(reader), enabled_(enabled), floodAt_(kMostAnnouncedApplied) {}

KeptFacts::~KeptFacts() {
  if (listening_ == Listening::Yes && AtspiBus::instance().signalHandlerSerial() == handlerSerial_) {
    AtspiBus::instance().setSignalHandler(nullptr);
  }
}

bool KeptFacts::factsKeptNow(const std::string& bus) const {
  auto it = kept_.find(bus);
  return it != kept_.end() && it->second.trusted;
}

bool KeptFacts::factsKept(const std::string& bus, int timeoutMs) {
  if (!enabled_ || bus == kRegistryBus || !reader_.planOf(bus, timeoutMs).eventsKeepFacts) return false;
  applyEvents();
  if (!listenToEvents(timeoutMs)) return false;
  KeptApplication& app = kept_[bus];
  const double now = monotonicSeconds();
  if (app.trusted && now - app.syncedAt < kEventSyncSeconds) {
    forgetUnannouncedOnce(bus, app, timeoutMs);
    return true;
  }
  // Unread for long, events may have been dropped on the way: start afresh.
  if (app.trusted && now - app.syncedAt > kKeptIdleSeconds) distrust(bus);
  if (!app.trusted && now < app.retryAfter) return false;
  const bool synced = app.everSynced ? syncEvents(bus, timeoutMs) : awaitFirstSync(bus, timeoutMs);
  app.everSynced = app.everSynced || synced;
  app.syncedAt = monotonicSeconds();
  if (!synced) {
    // A stopped or busy application: read it afresh, and do not pay a
    // round trip on every read until it answers again.
    distrust(bus);
    app.retryAfter = app.syncedAt + kSyncRetrySeconds;
    return false;
  }
  applyEvents();
  // Nothing announces a scroll: extents serve no longer than a walk takes.
  if (reader_.planOf(bus, timeoutMs).scrollUnannounced && app.syncedAt - app.placedAt > kUnannouncedExtentsSeconds) {
    reader_.store().moved(bus);
    app.placedAt = app.syncedAt;
  }
  app.contentNamesUnannounced = reader_.planOf(bus, timeoutMs).contentNamesUnannounced;
  if (!app.trusted) {
    // What was read before the events were listened to is not covered by them.
    reader_.store().forgetApplication(bus, kAllFacts);
    reader_.snapshots().drop(bus);
    app.trusted = true;
  }
  forgetUnannouncedOnce(bus, app, timeoutMs);
  // A window's extents cost the toolkit a round trip to the X server: they
  // are read again only before held extents serve (checkWindowsIfDue).
  windowsDue_.insert(bus);
  return true;
}

void KeptFacts::checkWindowsIfDue(const std::string& bus, int timeoutMs) {
  if (!windowsDue_.erase(bus) || !factsKeptNow(bus)) return;
  checkWindowsMoved(bus, sendWindowReads(bus, timeoutMs), timeoutMs);
}

void KeptFacts::syncBeforeNextRead(const std::string& bus) {
  KeptApplication& app = kept_[bus];
  app.syncedAt = std::min(app.syncedAt, monotonicSeconds() - kEventSyncSeconds);
  // An action of ours may have scrolled, or opened what goes unannounced.
  app.placedAt = -1e9;
  app.forgottenAt = -1e9;
}

std::optional<std::optional<ObjectRef>> KeptFacts::heldMatch(const std::string& bus, const std::string& rule) const {
  auto app = collectionAnswers_.find(bus);
  if (app == collectionAnswers_.end()) return std::nullopt;
  auto it = app->second.find(rule);
  if (it == app->second.end()) return std::nullopt;
  return it->second;
}

void KeptFacts::keepMatch(const std::string& bus, const std::string& rule, std::optional<ObjectRef> found) {
  collectionAnswers_[bus][rule] = std::move(found);
}

void KeptFacts::forgetMatchesExcept(const std::string& bus) {
  std::erase_if(collectionAnswers_, [&](const auto& entry) { return entry.first != bus; });
}

void KeptFacts::distrust(const std::string& bus) {
  auto it = kept_.find(bus);
  if (it == kept_.end() || !it->second.trusted) return;
  it->second.trusted = false;
  windowsDue_.erase(bus);
  collectionAnswers_.erase(bus);
  reader_.store().forgetApplication(bus, kAllFacts);
  reader_.snapshots().drop(bus);
}

bool KeptFacts::listenToEvents(int timeoutMs) {
  if (listening_ == Listening::Yes) {
    if (AtspiBus::instance().signalHandlerSerial() == handlerSerial_) return true;
    // Another reader took the signals: what it heard, this one did not.
    listening_ = Listening::NotYet;
    for (auto& [bus, app] : kept_) distrust(bus);
  }
  const double now = monotonicSeconds();
  if (listening_ == Listening::Refused && now - refusedAt_ < kListenRetrySeconds) return false;
  AtspiBus& bus = AtspiBus::instance();
  bool ok = true;
  for (const auto& rule : keptEventMatchRules()) ok = ok && bus.addMatch(rule);
  if (ok) {
    bus.setSignalHandler([this](DBusMessage* m) {
      const char* sender = dbus_message_get_sender(m);
      if (!sender || !kept_.count(sender)) return;
      ++heardSignals_;
      if (announcedOverflow_) return;
      // Past the flood mark its facts are forgotten whole: the rest need not be read.
      size_t& count = announcedBy_[sender];
      if (count++ > floodAt_) return;
      if (auto change = changeOfEvent(m)) announced_.push_back(std::move(*change));
      if (announced_.size() > kMostAnnounced) {
        announced_.clear();
        announcedBy_.clear();
        announcedOverflow_ = true;
      }
    });
    std::vector<PendingCall> calls;
    for (const auto& name : keptEventNames()) {
      calls.push_back(bus.send(std::move(Call(kRegistryBus, kRegistryPath, kIfaceRegistry, "RegisterEvent").str(name)),
                               timeoutMs));
    }
    for (auto& c : calls) ok = c.wait().ok() && ok;
    handlerSerial_ = bus.signalHandlerSerial();
  }
  if (!ok) {
    bus.setSignalHandler(nullptr);
    listening_ = Listening::Refused;
    refusedAt_ = now;
    return false;
  }
  listening_ = Listening::Yes;
  return true;
}

bool KeptFacts::syncEvents(const std::string& bus, int timeoutMs) {
  AtspiBus& b = AtspiBus::instance();
  // Through the daemon, the answer comes after every signal the application
  // sent it before; on its own socket, after those sent there.
  PendingCall daemon = b.sendThroughDaemon(Call(bus, "/", kIfacePeer, "Ping"), timeoutMs);
  PendingCall own = b.send(Call(bus, "/", kIfacePeer, "Ping"), timeoutMs);
  // Waiting on one connection writes only its own calls: the other Ping
  // goes out now, so that both trips run at once.
  (void)own.done();
  const bool answered = daemon.wait().ok();
  own.wait();
  b.pump();
  return answered;
}

bool KeptFacts::awaitFirstSync(const std::string& bus, int timeoutMs) {
  BusyWait wait(bus, reader_.pidOfBus(bus, timeoutMs), heardSignals_);
  for (bool waited = false;; waited = true) {
    wait.startTry();
    if (syncEvents(bus, timeoutMs)) {
      // The bridge announced each object as it built its cache.
      if (waited) reader_.snapshots().noteBusyBuild(wait);
      return true;
    }
    if (!wait.stillWorthWaiting()) return false;
  }
}

std::vector<KeptFacts::HeldWindow> KeptFacts::sendWindowReads(const std::string& bus, int timeoutMs) {
  std::vector<HeldWindow> windows;
  for (Node* n : reader_.store().nodesOf(bus)) {
    if (!(n->have & kRole) || !isWindowRole(n->role) || !(n->have & kExtents) || !n->extents) continue;
    windows.push_back({n, *n->extents});
    reader_.store().forgetAnnounced(*n, kExtents);
    reader_.store().send(*n, kExtents, timeoutMs);
  }
  return windows;
}

void KeptFacts::checkWindowsMoved(const std::string& bus, const std::vector<HeldWindow>& windows, int timeoutMs) {
  if (windows.empty()) return;
  std::vector<Node*> nodes;
  for (const HeldWindow& w : windows) nodes.push_back(w.node);
  // Sends again what an event applied meanwhile dropped.
  reader_.fetchMany(nodes, kExtents, timeoutMs);
  for (const HeldWindow& w : windows) {
    if ((w.node->have & kExtents) && w.node->extents && *w.node->extents == w.before) continue;
    reader_.store().moved(bus);
    break;
  }
  // The windows' own extents were just read: current however the rest moved.
  for (Node* n : nodes) {
    if (n->have & kExtents) n->extentsEpoch = reader_.store().geometryOf(bus);
  }
}

void KeptFacts::forgetWhole(const std::string& bus) {
  reader_.store().forgetApplication(bus, kAllFacts);
  reader_.snapshots().drop(bus);
  reader_.store().moved(bus);
  collectionAnswers_.erase(bus);
}

uint32_t KeptFacts::noteListedUnder(Node& node, const ObjectRef& parent, int timeoutMs) {
  if (!factsKeptNow(node.object.bus) || !reader_.planOf(node.object.bus, timeoutMs).pathsReused) return 0;
  const size_t before = node.listedUnder;
  const uint32_t statics = reader_.store().noteListedUnder(node, parent, timeoutMs);
  if (before == 0 || before == node.listedUnder) return statics;
  reader_.store().forgetSubtree(node.object, kAllFacts);
  for (uint32_t bit : {kRole, kIfaces}) node.pending.erase(bit);
  reader_.forgetPlaceOf(node.object);
  return statics;
}

void KeptFacts::forgetUnannouncedOnce(const std::string& bus, KeptApplication& app, int timeoutMs) {
  // Reads that never pause (a poll) make one endless look: what goes
  // unannounced is read again at least as often as facts live elsewhere.
  const double look = reader_.lookStartedAt(bus), now = monotonicSeconds();
  if (look == app.lookForgotten && now - app.forgottenAt < kFactLifetimeSeconds) return;
  app.lookForgotten = look;
  app.forgottenAt = now;
  forgetUnannounced(bus, reader_.planOf(bus, timeoutMs));
}

void KeptFacts::forgetUnannounced(const std::string& bus, const CallPlan& plan) {
  if (plan.boundsUnannounced) reader_.store().moved(bus);
  if (!plan.childrenUnannounced) return;
  collectionAnswers_.erase(bus);
  for (Node* n : reader_.store().nodesOf(bus)) {
    // An answer still on its way from an earlier look may be of an object
    // since removed, whose path went to another.
    n->pending.clear();
    if (!(n->have & kRole)) continue;
    if (isItemRole(n->role)) {
      // Its path may be another row's now: nothing read of it holds.
      reader_.store().forgetAnnounced(*n, kAllFacts);
      n->have &= ~kStaticFetches;
      for (uint32_t bit : {kRole, kIfaces}) n->pending.erase(bit);
      continue;
    }
    // A count of none would keep the child list from being read again.
    const bool countMayGrow = (n->have & kProps) && n->childCount == 0 && !holdsNoChildren(n->role);
    reader_.store().forgetAnnounced(*n, kChildren | (countMayGrow ? uint32_t{kProps} : 0u));
  }
}

void KeptFacts::applyEvents() {
  if (announcedOverflow_) {
    announcedOverflow_ = false;
    announced_.clear();
    announcedBy_.clear();
    for (auto& [bus, app] : kept_) {
      if (app.trusted) forgetWhole(bus);
    }
    return;
  }
  const std::vector<EventChange> changes = std::exchange(announced_, {});
  std::set<std::string> flooded;
  for (const auto& [bus, count] : std::exchange(announcedBy_, {})) {
    if (count <= floodAt_) continue;
    if (factsKeptNow(bus)) forgetWhole(bus);
    flooded.insert(bus);
  }
  floodAt_ = std::max(kMostAnnouncedApplied, kMostAnnouncedPerObject * reader_.store().size());
  Batch batch;
  for (const auto& c : changes) {
    if (!flooded.count(c.object.bus)) applyEvent(c, batch);
  }
  for (const auto& [bus, fetches] : batch.busFetches) reader_.store().forgetApplication(bus, fetches);
  for (const auto& bus : batch.focus) {
    for (Node* n : reader_.store().nodesOf(bus)) {
      if ((n->have & kState) &&
          (hasState(n->states, ATSPI_STATE_FOCUSED) || hasState(n->states, ATSPI_STATE_ACTIVE))) {
        reader_.store().forgetAnnounced(*n, kState);
      }
    }
  }
}

bool KeptFacts::readAlive(const ObjectRef& object) {
  Node* n = reader_.store().find(object);
  if (!n) return false;
  if (auto p = n->pending.find(kState); p != n->pending.end()) {
    if (!p->second.done()) return false;
    reader_.store().collect(*n, kState, monotonicSeconds());
  }
  return (n->have & kState) && !hasState(n->states, ATSPI_STATE_DEFUNCT);
}

bool KeptFacts::parentReadAlready(const ObjectRef& object, const ObjectRef& parent) {
  Node* n = reader_.store().find(object);
  if (!n) return false;
  for (uint32_t bit : {kProps, kParent}) {
    if (auto p = n->pending.find(bit); p != n->pending.end()) {
      if (!p->second.done()) return false;
      reader_.store().collect(*n, bit, monotonicSeconds());
    }
  }
  return (n->have & kParent) && n->parent == parent;
}

ObjectMap<Node*>& KeptFacts::parentsOf(const std::string& bus, Parents& all) {
  auto [at, first] = all.try_emplace(bus);
  if (first) {
    for (Node* n : reader_.store().nodesOf(bus)) {
      if (!(n->have & kChildren)) continue;
      for (const auto& child : n->children) at->second.emplace(keyOf(child), n);
    }
  }
  return at->second;
}

void KeptFacts::forgetNamesAbove(const ObjectRef& object, Parents& all) {
  ObjectMap<Node*>& parents = parentsOf(object.bus, all);
  std::set<Node*> seen;
  for (auto it = parents.find(keyOf(object)); it != parents.end() && seen.insert(it->second).second;
       it = parents.find(keyOf(it->second->object))) {
    reader_.store().forgetAnnounced(*it->second, kProps);
  }
}

void KeptFacts::applyEvent(const EventChange& c, Batch& batch) {
  Parents& parents = batch.parents;
  const std::string& bus = c.object.bus;
  if (!factsKeptNow(bus)) return;
  if (c.aliveAgain && readAlive(c.object)) return;
  // GTK 3 names the parent of each accessible it makes as it makes it.
  if (c.newParent && parentReadAlready(c.object, *c.newParent)) return;
  if (c.bounds) {
    // Repeated for every allocation, changed or not: only a change moves anything.
    if (lastBounds_.size() > kMostAnnounced) lastBounds_.clear();
    auto [it, first] = lastBounds_.try_emplace(keyOf(c.object), *c.bounds);
    if (!first && it->second == *c.bounds) return;
    it->second = *c.bounds;
  }
  collectionAnswers_.erase(bus);
  BulkSnapshot* snapshot = reader_.snapshots().find(bus);
  if (Node* n = reader_.store().find(c.object)) {
    reader_.store().forgetAnnounced(*n, c.fetches);
    if (c.lastingToo) {
      n->have &= ~kStaticFetches;
      for (uint32_t bit : {kRole, kIfaces}) n->pending.erase(bit);
    }
  }
  if (snapshot) {
    snapshot->items.erase(c.object.path);
    if (c.fetches & kChildren) snapshot->childLists.erase(c.object.path);
  }
  if (c.newParent) {
    // LibreOffice announces a paragraph it makes only by naming its parent:
    // the parent's children are no longer those held.
    if (Node* p = reader_.store().find(*c.newParent)) reader_.store().forgetAnnounced(*p, kChildren | kProps);
    if (snapshot) snapshot->childLists.erase(c.newParent->path);
  }
  if (c.child) {
    reader_.store().forgetSubtree(*c.child, kAllFacts);
    reader_.forgetPlaceOf(*c.child);
    if (snapshot) {
      snapshot->items.erase(c.child->path);
      snapshot->childLists.erase(c.child->path);
    }
  }
  if (c.subtreeFetches) reader_.store().forgetSubtree(c.object, c.subtreeFetches);
  if (c.busFetches) batch.busFetches[bus] |= c.busFetches;
  // What the snapshot says of objects below may have changed unannounced.
  if ((c.subtreeFetches || c.busFetches) && snapshot) {
    if (c.onlyStates) {
      // A subtree shown or hidden unannounced may list other children too.
      snapshot->statesStale = true;
      snapshot->childLists.clear();
    } else {
      reader_.snapshots().drop(bus);
    }
  }
  if (c.focus) batch.focus.insert(bus);
  if (c.content && kept_[bus].contentNamesUnannounced) forgetNamesAbove(c.object, parents);
  if (c.siblingsToo) {
    ObjectMap<Node*>& held = parentsOf(bus, parents);
    if (auto it = held.find(keyOf(c.object)); it != held.end()) {
      reader_.store().forgetAnnounced(*it->second, kState | kProps);
      for (const auto& sibling : it->second->children) {
        if (Node* s = reader_.store().find(sibling)) reader_.store().forgetAnnounced(*s, kState | kProps);
      }
    }
  }
  if (c.gone) {
    ObjectMap<Node*>& held = parentsOf(bus, parents);
    if (auto it = held.find(keyOf(c.object)); it != held.end()) {
      reader_.store().forgetAnnounced(*it->second, kChildren | kProps | kText);
    }
  }
  if (c.geometry) reader_.store().moved(bus);
}

}  // namespace tamsel::linuxdesk
