// Each application's toolkit cache as last listed, and when a listing serves.
#include "platform/linux/atspi/cache_snapshots.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/linux/atspi/busy_wait.h"

namespace tamsel::linuxdesk {

BulkSnapshot* CacheSnapshots::find(const std::string& bus) {
  auto it = bulk_.find(bus);
  return it == bulk_.end() ? nullptr : &it->second;
}

void CacheSnapshots::clear() {
  bulk_.clear();
  takenAt_.clear();
  misses_.clear();
}

void CacheSnapshots::keepOnly(const std::string& bus) {
  std::erase_if(bulk_, [&](const auto& entry) { return entry.first != bus; });
}

void CacheSnapshots::noteBusyBuild(const BusyWait& wait) {
  if (bulkDear(wait.seconds(), wait.heardSinceStart())) dear_.insert(wait.bus());
}

const BulkSnapshot* CacheSnapshots::snapshotFor(const Node& k, int timeoutMs, bool listable, bool kept,
                                                double lookStart) {
  const std::string& bus = k.object.bus;
  // One too dear to take again still serves what it holds.
  const bool dear = dear_.count(bus) > 0;
  const double now = monotonicSeconds();
  auto it = bulk_.find(bus);
  if (kept) {
    // Events keep the snapshot true however long the walk takes. The
    // toolkit lists an object only once something asked for it, so the
    // children a walk just met are missing: once enough are missing, it is
    // taken again (each time bigger by a share: linear in all).
    if (it != bulk_.end() && it->second.unusable && now - it->second.takenAt < kBulkRetrySeconds)
      return nullptr;
    if (it != bulk_.end() && !it->second.unusable) {
      if (it->second.items.count(k.object.path) || dear) return &it->second;
      // Each object counts once, and one the toolkit never lists not at all.
      if (!it->second.missed.insert(k.object.path).second || !listable) return &it->second;
      size_t& misses = misses_[bus];
      // Objects a retake did not bring in are not the toolkit's to list.
      if (it->second.barren) return &it->second;
      if (++misses < std::max(kBulkRetakeMisses, it->second.items.size() / kBulkRetakeShare))
        return &it->second;
    } else if (dear) {
      return nullptr;
    } else if (auto taken = takenAt_.find(bus);
               taken != takenAt_.end() && now - taken->second < kKeptBulkRenewSeconds) {
      // One dropped by an event is taken again, though not in every frame of an animation.
      return nullptr;
    }
  } else if (it != bulk_.end()) {
    const BulkSnapshot& s = it->second;
    if (s.unusable && now - s.takenAt < kBulkRetrySeconds) return nullptr;
    const bool served = k.bulkGeneration == s.generation;
    if (!s.unusable && !served && now - s.takenAt < kBulkLifetimeSeconds && s.takenAt >= lookStart) return &s;
    if (dear) return nullptr;
    // Each snapshot serves an object once: meeting it again means a new
    // walk, which must see the application as it is now.
    if (!s.unusable && now - s.takenAt < kBulkRenewSeconds) return nullptr;
  }
  if (dear) return nullptr;
  // The first listing waits until the walk has read a few objects itself:
  // a long list among them (a box of 20,000 labels, listed in the square of
  // its length) shows the cache too dear before it is asked.
  if (!takenAt_.count(bus) && ++readFirst_[bus] <= kObjectsBeforeFirstSnapshot) return nullptr;
  for (auto old = bulk_.begin(); old != bulk_.end();) {
    old = now - old->second.takenAt > kBulkRetrySeconds ? bulk_.erase(old) : std::next(old);
  }
  const size_t heldBefore = bulk_.count(bus) ? bulk_[bus].items.size() : 0;
  const size_t missed = std::exchange(misses_[bus], 0);
  BulkSnapshot& s = bulk_[bus];
  s.generation = ++generations_;
  s.takenAt = now;
  takenAt_[bus] = now;
  const Reply reply = AtspiBus::instance().call(Call(bus, kCachePath, kIfaceCache, "GetItems"), timeoutMs);
  auto items = replyBulkItems(reply);
  const double took = monotonicSeconds() - now;
  // Unanswered within the wait, it is still being listed: asking again would cost as much.
  if ((!items && reply.errorName() == DBUS_ERROR_NO_REPLY) || (items && bulkDear(took, items->size()))) {
    dear_.insert(bus);
  }
  s.unusable = !items || items->size() > kBulkMostItems;
  s.items = s.unusable ? std::unordered_map<std::string, BulkItem>{} : std::move(*items);
  s.childLists = provenChildLists(s.items);
  s.statesStale = false;
  s.missed.clear();
  s.barren = missed > 0 && s.items.size() < heldBefore + missed / 2;
  return s.unusable ? nullptr : &s;
}

uint32_t CacheSnapshots::fill(Node& k, int timeoutMs, bool listable, bool kept, double lookStart) {
  const BulkSnapshot* s = snapshotFor(k, timeoutMs, listable, kept, lookStart);
  if (!s) return 0;
  auto it = s->items.find(k.object.path);
  if (it == s->items.end()) return 0;
  const BulkItem& item = it->second;
  k.name = item.name;
  k.description = item.description;
  k.accessibleId.clear();  // GTK 3 sets none
  k.attributes.clear();
  k.parent = item.parent;
  k.childCount = item.childCount;
  k.role = item.role;
  k.ifaces = item.ifaces;
  uint32_t filled = kProps | kParent | kRole | kIfaces;
  if (auto list = s->childLists.find(k.object.path);
      list != s->childLists.end() && !k.pending.count(kChildren)) {
    k.children = list->second;
    filled |= kChildren;
  }
  if (!s->statesStale) {
    k.states = item.states;
    filled |= kState;
  }
  for (uint32_t bit : {kProps, kParent, kRole, kState, kIfaces, kChildren}) {
    if (filled & bit) k.errors.erase(bit);
  }
  if (!(k.have & ~kStaticFetches)) k.fetchedAt = s->takenAt;
  k.have |= filled;
  k.bulkGeneration = s->generation;
  return filled;
}

}  // namespace tamsel::linuxdesk
