// A toolkit cache listing (Cache.GetItems) read into items, and the child lists they prove.
#include "platform/linux/atspi/bulk.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/linux/atspi/vocabulary.h"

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

}  // namespace tamsel::linuxdesk
