#include "platform/linux/atspi/bulk.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/linux/atspi/service.h"

namespace tamsel::linuxdesk {
namespace {

constexpr char kItemsSignature[] = "a((so)(so)(so)iiassusau)";

int32_t nextInt(DBusMessageIter* it) {
  int32_t v = 0;
  dbus_message_iter_get_basic(it, &v);
  dbus_message_iter_next(it);
  return v;
}

std::string nextString(DBusMessageIter* it) {
  const char* s = nullptr;
  dbus_message_iter_get_basic(it, &s);
  dbus_message_iter_next(it);
  return s ? s : "";
}

BulkItem readItem(DBusMessageIter* fields, std::string* path) {
  BulkItem item;
  ObjectRef self, app;
  readObjectRef(fields, &self);
  dbus_message_iter_next(fields);
  readObjectRef(fields, &app);
  dbus_message_iter_next(fields);
  readObjectRef(fields, &item.parent);
  dbus_message_iter_next(fields);
  item.indexInParent = nextInt(fields);
  item.childCount = nextInt(fields);
  DBusMessageIter names;
  dbus_message_iter_recurse(fields, &names);
  while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) item.ifaces |= ifaceBit(nextString(&names));
  dbus_message_iter_next(fields);
  item.name = nextString(fields);
  uint32_t role = 0;
  dbus_message_iter_get_basic(fields, &role);
  item.role = role;
  dbus_message_iter_next(fields);
  item.description = nextString(fields);
  DBusMessageIter words;
  dbus_message_iter_recurse(fields, &words);
  for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++word) {
    uint32_t w = 0;
    dbus_message_iter_get_basic(&words, &w);
    item.states |= static_cast<uint64_t>(w) << (32 * word);
    dbus_message_iter_next(&words);
  }
  item.bus = std::move(self.bus);
  *path = std::move(self.path);
  return item;
}

}  // namespace

std::optional<std::unordered_map<std::string, BulkItem>> replyBulkItems(const Reply& r) {
  if (!r.ok() || !dbus_message_has_signature(r.message(), kItemsSignature)) return std::nullopt;
  DBusMessageIter it, array;
  dbus_message_iter_init(r.message(), &it);
  dbus_message_iter_recurse(&it, &array);
  std::unordered_map<std::string, BulkItem> items;
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
    DBusMessageIter fields;
    dbus_message_iter_recurse(&array, &fields);
    std::string path;
    BulkItem item = readItem(&fields, &path);
    if (!path.empty()) items.insert_or_assign(std::move(path), std::move(item));
    dbus_message_iter_next(&array);
  }
  return items;
}

std::unordered_map<std::string, std::vector<ObjectRef>> provenChildLists(
    const std::unordered_map<std::string, BulkItem>& items) {
  std::unordered_map<std::string, std::vector<ObjectRef>> lists;
  std::unordered_set<std::string> doubtful;
  for (const auto& [path, item] : items) {
    const std::string& parentPath = item.parent.path;
    if (parentPath.empty() || doubtful.count(parentPath)) continue;
    auto parent = items.find(parentPath);
    // A list longer than the items cannot be proven (a tree view counts rows it never lists).
    const bool placed = parent != items.end() && parent->second.bus == item.parent.bus &&
                        static_cast<size_t>(parent->second.childCount) <= items.size() && item.indexInParent >= 0 &&
                        item.indexInParent < parent->second.childCount;
    auto [list, fresh] = lists.try_emplace(parentPath);
    if (placed && fresh) list->second.resize(static_cast<size_t>(parent->second.childCount));
    if (!placed || !list->second[static_cast<size_t>(item.indexInParent)].path.empty()) {
      doubtful.insert(parentPath);
      lists.erase(list);
      continue;
    }
    list->second[static_cast<size_t>(item.indexInParent)] = ObjectRef{item.bus, path};
  }
  // A child the toolkit has not listed yet leaves a gap.
  std::erase_if(lists, [](const auto& entry) {
    return std::any_of(entry.second.begin(), entry.second.end(), [](const ObjectRef& r) { return r.path.empty(); });
  });
  return lists;
}

// ---- the service's use of snapshots ----

const BulkSnapshot* AtspiService::bulkFor(const Node& k, int timeoutMs, bool listable) {
  const std::string& bus = k.object.bus;
  // Only where proven: other toolkits' caches may differ from their live answers.
  if (!planOf(bus, timeoutMs).objectCache) return nullptr;
  // One too dear to take again still serves what it holds.
  const bool dear = bulkDear_.count(bus) > 0;
  const double now = monotonicSeconds();
  auto it = bulk_.find(bus);
  if (factsKeptNow(bus)) {
    // Events keep the snapshot true however long the walk takes. The
    // toolkit lists an object only once something asked for it, so the
    // children a walk just met are missing: once enough are missing, it is
    // taken again (each time bigger by a share: linear in all).
    if (it != bulk_.end() && it->second.unusable && now - it->second.takenAt < kBulkRetrySeconds) return nullptr;
    if (it != bulk_.end() && !it->second.unusable) {
      if (it->second.items.count(k.object.path) || dear) return &it->second;
      // Each object counts once, and one the toolkit never lists not at all.
      if (!it->second.missed.insert(k.object.path).second || !listable) return &it->second;
      size_t& misses = bulkMisses_[bus];
      // Objects a retake did not bring in are not the toolkit's to list.
      if (it->second.barren) return &it->second;
      if (++misses < std::max(kBulkRetakeMisses, it->second.items.size() / kBulkRetakeShare)) return &it->second;
    } else if (dear) {
      return nullptr;
    } else if (auto taken = bulkTakenAt_.find(bus);
               taken != bulkTakenAt_.end() && now - taken->second < kKeptBulkRenewSeconds) {
      // One dropped by an event is taken again, though not in every frame of an animation.
      return nullptr;
    }
  } else if (it != bulk_.end()) {
    const BulkSnapshot& s = it->second;
    if (s.unusable && now - s.takenAt < kBulkRetrySeconds) return nullptr;
    const bool served = k.bulkGeneration == s.generation;
    if (!s.unusable && !served && now - s.takenAt < kBulkLifetimeSeconds) return &s;
    if (dear) return nullptr;
    // Each snapshot serves an object once: meeting it again means a new
    // walk, which must see the application as it is now.
    if (!s.unusable && now - s.takenAt < kBulkRenewSeconds) return nullptr;
  }
  if (dear) return nullptr;
  for (auto old = bulk_.begin(); old != bulk_.end();) {
    old = now - old->second.takenAt > kBulkRetrySeconds ? bulk_.erase(old) : std::next(old);
  }
  const size_t heldBefore = bulk_.count(bus) ? bulk_[bus].items.size() : 0;
  const size_t missed = std::exchange(bulkMisses_[bus], 0);
  BulkSnapshot& s = bulk_[bus];
  s.generation = ++bulkGenerations_;
  s.takenAt = now;
  bulkTakenAt_[bus] = now;
  const Reply reply = AtspiBus::instance().call(Call(bus, kCachePath, kIfaceCache, "GetItems"), timeoutMs);
  auto items = replyBulkItems(reply);
  const double took = monotonicSeconds() - now;
  // Unanswered within the wait, it is still being listed: asking again would cost as much.
  if ((!items && reply.errorName() == DBUS_ERROR_NO_REPLY) || (items && bulkDear(took, items->size()))) {
    bulkDear_.insert(bus);
  }
  s.unusable = !items || items->size() > kBulkMostItems;
  s.items = s.unusable ? std::unordered_map<std::string, BulkItem>{} : std::move(*items);
  s.childLists = provenChildLists(s.items);
  s.statesStale = false;
  s.missed.clear();
  s.barren = missed > 0 && s.items.size() < heldBefore + missed / 2;
  return s.unusable ? nullptr : &s;
}

uint32_t AtspiService::fillFromBulk(Node& k, int timeoutMs, bool listable) {
  const BulkSnapshot* s = bulkFor(k, timeoutMs, listable);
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
  if (auto list = s->childLists.find(k.object.path); list != s->childLists.end() && !k.pending.count(kChildren)) {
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
