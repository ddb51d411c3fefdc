// A toolkit cache listing (Cache.GetItems) read into items, and the child lists they prove.
#include "platform/linux/atspi/bulk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/linux/atspi/vocabulary.h"

namespace tamsel::linuxdesk {
namespace {

// Turns a GetItems reply into a map of items keyed by object path, then derives from that map
// alone the child lists its items agree on. The signature is checked first, because both readers
// take the fields in its order without asking each one's type. The message's own bytes are tried
// first, and the iterators read the reply again from the start where that gives nothing. Both
// readers must fill the same fields, so a change to one belongs in the other.
constexpr char kItemsSignature[] = "a((so)(so)(so)iiassusau)";

int32_t nextInt(DBusMessageIter* it) {
  int32_t v = 0;
  dbus_message_iter_get_basic(it, &v);
  dbus_message_iter_next(it);
  return v;
}

// The pointer libdbus hands out points into the message, so the text is copied into a string of
// its own.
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
  // Recursing leaves the outer iterator on the array, so one step afterwards passes all of it,
  // however many names were read.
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
    // The first word is the low half: words 2 and 1 give 0x100000002. Widening comes before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    item.states |= static_cast<uint64_t>(w) << (32 * word);
    dbus_message_iter_next(&words);
  }
  item.bus = std::move(self.bus);
  *path = std::move(self.path);
  return item;
}

/// Reads the listing from the message's bytes: libdbus's iterators cost
/// about twenty times as much per item, and a listing holds every object.
/// libdbus validated the message on arrival; every read is still bounded.
class ItemsWire {
 public:
  ItemsWire(const char* body, size_t size) : p_(body), size_(size) {}

  // On false, `out` may already hold some items, so the caller must discard it.
  bool items(std::unordered_map<std::string, BulkItem>& out) {
    uint32_t length = 0;
    if (!u32(length)) return false;
    // The array's length does not count the padding before its first struct, so the end is
    // measured only after aligning.
    if (!align(8)) return false;
    const size_t end = at_ + length;
    if (end > size_) return false;
    out.reserve(length / 128);
    while (at_ < end) {
      std::string path;
      BulkItem item;
      if (!item_(item, path)) return false;
      // If a path is listed twice the later item wins, as in the iterator reader.
      if (!path.empty()) out.insert_or_assign(std::move(path), std::move(item));
    }
    return at_ == end;
  }

 private:
  // Rounds the offset up to a multiple of `a`: 5 with 4 becomes 8. After a false the offset may
  // lie past the end, where `size_ - at_` would wrap, so every caller stops there.
  bool align(size_t a) {
    at_ = (at_ + a - 1) / a * a;
    return at_ <= size_;
  }
  bool u32(uint32_t& v) {
    if (!align(4) || size_ - at_ < 4) return false;
    std::memcpy(&v, p_ + at_, 4);
    at_ += 4;
    return true;
  }
  bool i32(int& v) {
    uint32_t u = 0;
    if (!u32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  // The length leaves out the closing NUL, hence the extra byte. The view points into the buffer
  // and must be copied before that is freed.
  bool str(std::string_view& v) {
    uint32_t n = 0;
    if (!u32(n) || size_ - at_ < size_t{n} + 1) return false;
    v = std::string_view(p_ + at_, n);
    at_ += size_t{n} + 1;
    return true;
  }
  // An object path is laid out on the wire like a string, so `str` reads both halves.
  bool ref(ObjectRef& r) {
    std::string_view bus, path;
    if (!align(8) || !str(bus) || !str(path)) return false;
    r.bus.assign(bus);
    r.path.assign(path);
    return true;
  }
  bool item_(BulkItem& item, std::string& path) {
    ObjectRef self;
    std::string_view skipBus, skipPath, text;
    if (!ref(self)) return false;
    // The application's own reference: not kept.
    if (!align(8) || !str(skipBus) || !str(skipPath)) return false;
    if (!ref(item.parent) || !i32(item.indexInParent) || !i32(item.childCount)) return false;
    uint32_t bytes = 0;
    if (!u32(bytes) || size_ - at_ < bytes) return false;
    const size_t namesEnd = at_ + bytes;
    while (at_ < namesEnd) {
      if (!str(text)) return false;
      item.ifaces |= ifaceBit(text);
    }
    if (!str(text)) return false;
    item.name.assign(text);
    if (!u32(item.role) || !str(text)) return false;
    item.description.assign(text);
    if (!u32(bytes) || size_ - at_ < bytes) return false;
    // Words past the second are read but not kept, so that the offset still ends up behind the
    // array.
    for (uint32_t word = 0; word * 4 < bytes; ++word) {
      uint32_t w = 0;
      if (!u32(w)) return false;
      if (word < 2) item.states |= static_cast<uint64_t>(w) << (32 * word);
    }
    item.bus = std::move(self.bus);
    path = std::move(self.path);
    return true;
  }

  const char* p_;
  size_t size_;
  size_t at_ = 0;
};

/// The listing read from the message's bytes; none where they are not in
/// this machine's byte order (libdbus's iterators read those).
std::optional<std::unordered_map<std::string, BulkItem>> itemsFromBytes(DBusMessage* m) {
  char* bytes = nullptr;
  int length = 0;
  // The marshalled bytes are a copy this function owns until `dbus_free`; the items hold strings
  // of their own by then.
  if (!dbus_message_marshal(m, &bytes, &length)) return std::nullopt;
  const std::string_view all(bytes, static_cast<size_t>(length));
  std::optional<std::unordered_map<std::string, BulkItem>> items;
  constexpr char kNative = std::endian::native == std::endian::little ? 'l' : 'B';
  uint32_t bodyLength = 0, fieldsLength = 0;
  // The first 16 bytes hold the byte order mark, the body length at 4 and the header fields'
  // length at 12.
  if (all.size() >= 16 && all[0] == kNative) {
    std::memcpy(&bodyLength, all.data() + 4, 4);
    std::memcpy(&fieldsLength, all.data() + 12, 4);
    // The body starts at the next multiple of 8: 61 bytes of fields end at 77, so it starts at 80.
    // Offsets counted from the body therefore align as they do in the whole message.
    const size_t bodyAt = (16 + size_t{fieldsLength} + 7) / 8 * 8;
    if (bodyAt + bodyLength == all.size()) {
      std::unordered_map<std::string, BulkItem> read;
      // Items move out only after a complete read, so a partial listing never gets through.
      if (ItemsWire(all.data() + bodyAt, bodyLength).items(read)) items = std::move(read);
    }
  }
  dbus_free(bytes);
  return items;
}

}  // namespace

// An empty listing gives an empty map, which differs from none.
std::optional<std::unordered_map<std::string, BulkItem>> replyBulkItems(const Reply& r) {
  if (!r.ok() || !dbus_message_has_signature(r.message(), kItemsSignature)) return std::nullopt;
  if (auto items = itemsFromBytes(r.message())) return items;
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

// With a child count of 3, claimants at 0, 1 and 2 prove the list; at 0, 1 and 1 the second 1
// makes the parent doubtful; 0 and 1 alone leave a slot empty, and the list is dropped at the end.
std::unordered_map<std::string, std::vector<ObjectRef>> provenChildLists(
    const std::unordered_map<std::string, BulkItem>& items) {
  std::unordered_map<std::string, std::vector<ObjectRef>> lists;
  std::unordered_set<std::string> doubtful;
  for (const auto& [path, item] : items) {
    const std::string& parentPath = item.parent.path;
    // Once a parent is doubtful its later claimants are skipped, or they would start its list
    // afresh.
    if (parentPath.empty() || doubtful.count(parentPath)) continue;
    auto parent = items.find(parentPath);
    // A list longer than the items cannot be proven (a tree view counts rows it never lists).
    const bool placed = parent != items.end() && parent->second.bus == item.parent.bus &&
                        static_cast<size_t>(parent->second.childCount) <= items.size() && item.indexInParent >= 0 &&
                        item.indexInParent < parent->second.childCount;
    auto [list, fresh] = lists.try_emplace(parentPath);
    if (placed && fresh) list->second.resize(static_cast<size_t>(parent->second.childCount));
    // `placed` is tested first because it keeps the index within the list, which was sized to the
    // same child count. A filled slot means two items claim one index.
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
