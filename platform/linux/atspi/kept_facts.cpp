// Facts read in one observation serve the next while the toolkit's own
// events say nothing changed: a second look at an unchanged window costs a
// round trip instead of a walk.
#include <atspi/atspi-constants.h>

#include "platform/linux/atspi/service.h"
#include "platform/linux/atspi/vocabulary.h"
#include "platform/linux/workspace/procfs_cpu.h"

namespace tamsel::linuxdesk {
namespace {

constexpr char kRegistryPath[] = "/org/a11y/atspi/registry";
constexpr char kIfaceRegistry[] = "org.a11y.atspi.Registry";
constexpr char kIfacePeer[] = "org.freedesktop.DBus.Peer";
constexpr uint32_t kAllFacts = ~kStaticFetches;

}  // namespace

AtspiService::~AtspiService() {
  if (listening_ == Listening::Yes && AtspiBus::instance().signalHandlerSerial() == handlerSerial_) {
    AtspiBus::instance().setSignalHandler(nullptr);
  }
}

bool AtspiService::factsKeptNow(const std::string& bus) const {
  auto it = kept_.find(bus);
  return it != kept_.end() && it->second.trusted;
}

bool AtspiService::factsKept(const std::string& bus, int timeoutMs) {
  if (!keepFacts_ || bus == kRegistryBus || !planOf(bus, timeoutMs).eventsKeepFacts) return false;
  applyEvents();
  if (!listenToEvents(timeoutMs)) return false;
  KeptApplication& app = kept_[bus];
  const double now = monotonicSeconds();
  if (app.trusted && now - app.syncedAt < kEventSyncSeconds) return true;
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
  if (!app.trusted) {
    // What was read before the events were listened to is not covered by them.
    store_.forgetApplication(bus, kAllFacts);
    bulk_.erase(bus);
    app.trusted = true;
  }
  checkWindowsMoved(bus, timeoutMs);
  return true;
}

void AtspiService::distrust(const std::string& bus) {
  auto it = kept_.find(bus);
  if (it == kept_.end() || !it->second.trusted) return;
  it->second.trusted = false;
  collectionAnswers_.erase(bus);
  store_.forgetApplication(bus, kAllFacts);
  bulk_.erase(bus);
}

bool AtspiService::listenToEvents(int timeoutMs) {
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
      if (auto change = changeOfEvent(m)) announced_.push_back(std::move(*change));
      if (announced_.size() > kMostAnnounced) {
        announced_.clear();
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

bool AtspiService::syncEvents(const std::string& bus, int timeoutMs) {
  AtspiBus& b = AtspiBus::instance();
  // Through the daemon, the answer comes after every signal the application
  // sent it before; on its own socket, after those sent there.
  PendingCall daemon = b.sendThroughDaemon(Call(bus, "/", kIfacePeer, "Ping"), timeoutMs);
  PendingCall own = b.send(Call(bus, "/", kIfacePeer, "Ping"), timeoutMs);
  const bool answered = daemon.wait().ok();
  own.wait();
  b.pump();
  return answered;
}

bool AtspiService::awaitFirstSync(const std::string& bus, int timeoutMs) {
  BusyWait wait = startBusyWait(bus, timeoutMs);
  for (bool waited = false;; waited = true) {
    wait.heardBefore = heardSignals_;
    if (syncEvents(bus, timeoutMs)) {
      // The bridge announced each object as it built its cache.
      if (waited) noteBusyBuild(wait);
      return true;
    }
    if (!stillWorthWaiting(wait)) return false;
  }
}

AtspiService::BusyWait AtspiService::startBusyWait(const std::string& bus, int timeoutMs) {
  BusyWait wait{bus, pidOfBus(bus, timeoutMs)};
  if (wait.pid) wait.ticks = cpuTicksOf(*wait.pid).value_or(-1);
  wait.start = monotonicSeconds();
  wait.heardAtStart = wait.heardBefore = heardSignals_;
  return wait;
}

bool AtspiService::stillWorthWaiting(BusyWait& wait) {
  // Stopped or hung, it is silent and idle; busy with what a registration
  // asked of it, it announces objects or at least uses the processor (a
  // loaded machine may keep it from announcing for a whole wait), and the
  // answer is on its way.
  const long long ticksNow = wait.pid ? cpuTicksOf(*wait.pid).value_or(-1) : -1;
  const bool busy = heardSignals_ != wait.heardBefore || (wait.ticks >= 0 && ticksNow > wait.ticks);
  wait.ticks = ticksNow;
  // Never past the read's own budget either: there a wait no longer waits,
  // and each round would only queue more calls on a busy application.
  const double now = monotonicSeconds();
  return busy && now - wait.start < kFirstSyncMostSeconds && now < AtspiBus::instance().waitLimit();
}

void AtspiService::noteBusyBuild(const BusyWait& wait) {
  if (bulkDear(monotonicSeconds() - wait.start, heardSignals_ - wait.heardAtStart)) bulkDear_.insert(wait.bus);
}

void AtspiService::checkWindowsMoved(const std::string& bus, int timeoutMs) {
  std::vector<std::pair<Node*, std::array<int32_t, 4>>> windows;
  for (Node* n : store_.nodesOf(bus)) {
    if (!(n->have & kRole) || !isWindowRole(n->role) || !(n->have & kExtents) || !n->extents) continue;
    windows.emplace_back(n, *n->extents);
    store_.forgetAnnounced(*n, kExtents);
  }
  if (windows.empty()) return;
  std::vector<Node*> nodes;
  for (auto& [n, before] : windows) nodes.push_back(n);
  fetchMany(nodes, kExtents, timeoutMs);
  for (auto& [n, before] : windows) {
    if ((n->have & kExtents) && n->extents && *n->extents == before) continue;
    store_.moved(bus);
    break;
  }
  // The windows' own extents were just read: current however the rest moved.
  for (Node* n : nodes) {
    if (n->have & kExtents) n->extentsEpoch = store_.geometryOf(bus);
  }
}

void AtspiService::applyEvents() {
  if (announcedOverflow_) {
    announcedOverflow_ = false;
    announced_.clear();
    for (auto& [bus, app] : kept_) {
      if (app.trusted) {
        store_.forgetApplication(bus, kAllFacts);
        bulk_.erase(bus);
        store_.moved(bus);
      }
    }
    return;
  }
  const std::vector<EventChange> changes = std::exchange(announced_, {});
  for (const auto& c : changes) applyEvent(c);
}

bool AtspiService::readAlive(const ObjectRef& object) {
  Node* n = store_.find(object);
  if (!n) return false;
  if (auto p = n->pending.find(kState); p != n->pending.end()) {
    if (!p->second.done()) return false;
    store_.collect(*n, kState, monotonicSeconds());
  }
  return (n->have & kState) && !hasState(n->states, ATSPI_STATE_DEFUNCT);
}

bool AtspiService::parentReadAlready(const ObjectRef& object, const ObjectRef& parent) {
  Node* n = store_.find(object);
  if (!n) return false;
  for (uint32_t bit : {kProps, kParent}) {
    if (auto p = n->pending.find(bit); p != n->pending.end()) {
      if (!p->second.done()) return false;
      store_.collect(*n, bit, monotonicSeconds());
    }
  }
  return (n->have & kParent) && n->parent == parent;
}

void AtspiService::applyEvent(const EventChange& c) {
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
  auto snapshot = bulk_.find(bus);
  if (Node* n = store_.find(c.object)) {
    store_.forgetAnnounced(*n, c.fetches);
    if (c.lastingToo) {
      n->have &= ~kStaticFetches;
      for (uint32_t bit : {kRole, kIfaces}) n->pending.erase(bit);
    }
  }
  if (snapshot != bulk_.end()) {
    snapshot->second.items.erase(c.object.path);
    if (c.fetches & kChildren) snapshot->second.childLists.erase(c.object.path);
  }
  if (c.child) {
    store_.forgetSubtree(*c.child, kAllFacts);
    windowCache_.erase(keyOf(*c.child));
    barMenu_.erase(keyOf(*c.child));
    if (snapshot != bulk_.end()) {
      snapshot->second.items.erase(c.child->path);
      snapshot->second.childLists.erase(c.child->path);
    }
  }
  if (c.subtreeFetches) store_.forgetSubtree(c.object, c.subtreeFetches);
  if (c.busFetches) store_.forgetApplication(bus, c.busFetches);
  // What the snapshot says of objects below may have changed unannounced.
  if ((c.subtreeFetches || c.busFetches) && snapshot != bulk_.end()) {
    if (c.onlyStates) {
      // A subtree shown or hidden unannounced may list other children too.
      snapshot->second.statesStale = true;
      snapshot->second.childLists.clear();
    } else {
      bulk_.erase(snapshot);
    }
  }
  if (c.focus) {
    for (Node* n : store_.nodesOf(bus)) {
      if ((n->have & kState) &&
          (hasState(n->states, ATSPI_STATE_FOCUSED) || hasState(n->states, ATSPI_STATE_ACTIVE))) {
        store_.forgetAnnounced(*n, kState);
      }
    }
  }
  if (c.geometry) store_.moved(bus);
}

}  // namespace tamsel::linuxdesk
