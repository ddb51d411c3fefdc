// Reading replies: each reader answers none when the message has another shape.
#include "platform/linux/dbus/replies.h"

#include <cstdint>
#include <string_view>

#include "platform/linux/dbus/wire_body.h"
#include "platform/linux/dbus/wire_replies.h"

namespace tamsel::linuxdesk {
namespace {

// A{ss} at the iterator: string pairs; entries of another shape are skipped.
std::map<std::string, std::string> readStringDict(DBusMessageIter* array) {
  std::map<std::string, std::string> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(array, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter e;
    dbus_message_iter_recurse(&a, &e);
    const char* k = nullptr;
    const char* v = nullptr;
    if (dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&e, &k);
    if (dbus_message_iter_next(&e) && dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_STRING) {
      dbus_message_iter_get_basic(&e, &v);
    }
    // Either pointer is still null when its half was no string, which drops the entry. A repeated
    // key keeps its last value.
    if (k && v) out[k] = v;
    dbus_message_iter_next(&a);
  }
  return out;
}

// A body of ints alone, bare or in one struct (extents, ranges), read from
// the message's bytes: an iterator costs three library calls per number.
// None when the body has any other shape.
std::optional<std::vector<int32_t>> intsFromBytes(DBusMessage* m) {
  std::string_view sig = dbus_message_get_signature(m);
  // Strips one struct's parentheses: (iiii) becomes iiii. Two structs, (ii)(ii), leave ii)(ii,
  // which the next check turns away.
  if (sig.size() >= 2 && sig.front() == '(' && sig.back() == ')') sig = sig.substr(1, sig.size() - 2);
  if (sig.empty() || sig.find_first_not_of('i') != std::string_view::npos) return std::nullopt;
  char* bytes = nullptr;
  int length = 0;
  // Once this succeeds, each path has to reach dbus_free below, so the later checks leave `out`
  // empty instead of returning.
  if (!dbus_message_marshal(m, &bytes, &length)) return std::nullopt;
  std::optional<std::vector<int32_t>> out;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  const size_t size = static_cast<size_t>(length);
  auto u32 = [&](size_t at) {
    // The first byte tells the message's byte order, l for little endian. Joining single bytes
    // works on either kind of machine and at any alignment: 2c 01 00 00 after an l reads as 300.
    const uint32_t v = b[0] == 'l' ? (uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
                                      uint32_t{b[at + 3]} << 24)
                                   : (uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 |
                                      uint32_t{b[at + 3]});
    return v;
  };
  // Sixteen bytes cover the fixed header, so reading the lengths at 4 and 12 stays inside the
  // buffer.
  if (size >= 16 && (b[0] == 'l' || b[0] == 'B')) {
    // Fixed header, its fields, padding to eight, then the body.
    const size_t fieldsEnd = 16 + static_cast<size_t>(u32(12));
    // Rounds up to a multiple of eight: with 61 bytes of fields the header ends at 77 and the body
    // begins at 80.
    const size_t body = (fieldsEnd + 7) & ~size_t{7};
    // What is left of the signature has one letter per number, and each takes four bytes without
    // padding: iiii needs 16.
    const size_t count = sig.size();
    // `body <= size` has to be tested first, because the unsigned `size - body` would wrap round
    // otherwise.
    if (body <= size && u32(4) >= count * 4 && size - body >= count * 4) {
      out.emplace();
      out->reserve(count);
      for (size_t i = 0; i < count; ++i) out->push_back(static_cast<int32_t>(u32(body + 4 * i)));
    }
  }
  dbus_free(bytes);
  return out;
}

// Sets the members that fit the value's type, so callers tell types apart by which optional is
// filled. Integers fill `d` as well as `i`, so a reader of numbers can use `d` whichever type was
// sent. A type not listed leaves `out` as it was.
void readVariant(DBusMessageIter* it, PropValue* out) {
  DBusMessageIter v;
  dbus_message_iter_recurse(it, &v);
  switch (dbus_message_iter_get_arg_type(&v)) {
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH: {
      const char* s = nullptr;
      dbus_message_iter_get_basic(&v, &s);
      out->s = s ? s : "";
      break;
    }
    case DBUS_TYPE_DOUBLE: {
      double d = 0;
      dbus_message_iter_get_basic(&v, &d);
      out->d = d;
      break;
    }
    case DBUS_TYPE_INT32: {
      int32_t i = 0;
      dbus_message_iter_get_basic(&v, &i);
      out->i = i;
      out->d = i;
      break;
    }
    case DBUS_TYPE_UINT32: {
      uint32_t i = 0;
      dbus_message_iter_get_basic(&v, &i);
      out->i = i;
      out->d = i;
      break;
    }
    case DBUS_TYPE_BOOLEAN: {
      // libdbus writes a boolean as a four-byte dbus_bool_t; reading straight into a bool would
      // write past it.
      dbus_bool_t b = 0;
      dbus_message_iter_get_basic(&v, &b);
      out->b = b != 0;
      break;
    }
    case DBUS_TYPE_STRUCT: {
      ObjectRef ref;
      if (readObjectRef(&v, &ref)) out->ref = ref;
      break;
    }
    case DBUS_TYPE_ARRAY: {
      // Looks only for dict entries, not at what they hold: a{sv} passes too and gives an empty
      // map rather than none, as readStringDict skips each of its entries.
      if (dbus_message_iter_get_element_type(&v) != DBUS_TYPE_DICT_ENTRY) break;
      out->map = readStringDict(&v);
      break;
    }
    default:
      break;
  }
}

// The readers' common gate: an error reply, a message without arguments and a first argument of
// another type all answer false. On success `it` stands on that argument; later ones are not
// checked.
bool firstArg(const Reply& r, int type, DBusMessageIter* it) {
  if (!r.ok()) return false;
  if (!dbus_message_iter_init(r.message(), it)) return false;
  return dbus_message_iter_get_arg_type(it) == type;
}

}  // namespace

// Leaves `it` on the struct, so the caller steps over it. `out` is written only after both parts
// were read; a false answer leaves it untouched.
bool readObjectRef(DBusMessageIter* it, ObjectRef* out) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRUCT) return false;
  DBusMessageIter s;
  dbus_message_iter_recurse(it, &s);
  const char* bus = nullptr;
  const char* path = nullptr;
  if (dbus_message_iter_get_arg_type(&s) != DBUS_TYPE_STRING) return false;
  dbus_message_iter_get_basic(&s, &bus);
  if (!dbus_message_iter_next(&s) || dbus_message_iter_get_arg_type(&s) != DBUS_TYPE_OBJECT_PATH) return false;
  dbus_message_iter_get_basic(&s, &path);
  out->bus = bus ? bus : "";
  out->path = path ? path : "";
  return true;
}

std::optional<ObjectRef> replyObjectRef(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_STRUCT, &it)) return std::nullopt;
  ObjectRef ref;
  if (!readObjectRef(&it, &ref)) return std::nullopt;
  return ref;
}

std::optional<std::vector<ObjectRef>> replyObjectRefs(const Reply& r) {
  // Read from the bytes where the shape allows: libdbus's iterators cost
  // several library calls per value.
  if (r.ok()) {
    // None here only means that the byte reader did not take the message; the iterators below
    // decide whether the shape is wrong.
    if (auto fast = wireObjectRefs(MessageBytes(r.message()).view())) return fast;
  }
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  std::vector<ObjectRef> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  // Past the last element the type is invalid, which ends the loop. An empty array therefore gives
  // an empty list, not none.
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
    ObjectRef ref;
    // One malformed reference discards the whole list, unlike readStringDict, which skips a bad
    // entry.
    if (!readObjectRef(&a, &ref)) return std::nullopt;
    out.push_back(std::move(ref));
    dbus_message_iter_next(&a);
  }
  return out;
}

namespace {
// The first argument of a reply as one basic D-Bus value of the given type.
template <typename Wire>
std::optional<Wire> replyBasic(const Reply& r, int type) {
  DBusMessageIter it;
  if (!firstArg(r, type, &it)) return std::nullopt;
  // `Wire` must be as wide as libdbus's own type for `type`, since the value is written through an
  // untyped pointer.
  Wire v{};
  dbus_message_iter_get_basic(&it, &v);
  return v;
}
}  // namespace

std::optional<uint32_t> replyU32(const Reply& r) { return replyBasic<uint32_t>(r, DBUS_TYPE_UINT32); }

std::optional<int32_t> replyI32(const Reply& r) { return replyBasic<int32_t>(r, DBUS_TYPE_INT32); }

std::optional<bool> replyBool(const Reply& r) {
  auto v = replyBasic<dbus_bool_t>(r, DBUS_TYPE_BOOLEAN);
  if (!v) return std::nullopt;
  return *v != 0;
}

std::optional<std::string> replyString(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_STRING, &it)) return std::nullopt;
  const char* s = nullptr;
  dbus_message_iter_get_basic(&it, &s);
  // `s` points into the message, so the text is copied to outlive the Reply.
  return std::string(s ? s : "");
}

std::optional<std::vector<std::string>> replyStrings(const Reply& r) {
  // Read from the bytes where the shape allows: libdbus's iterators cost
  // several library calls per value.
  if (r.ok()) {
    if (auto fast = wireStrings(MessageBytes(r.message()).view())) return fast;
  }
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  std::vector<std::string> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRING) {
    const char* s = nullptr;
    dbus_message_iter_get_basic(&a, &s);
    out.emplace_back(s ? s : "");
    dbus_message_iter_next(&a);
  }
  return out;
}

std::optional<uint64_t> replyStates(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  uint64_t out = 0;
  int word = 0;
  // Further words are ignored: a third would need a shift by 64, which is undefined for a 64-bit
  // value.
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_UINT32 && word < 2) {
    uint32_t v = 0;
    dbus_message_iter_get_basic(&a, &v);
    // The first word fills bits 0 to 31, the second 32 to 63: words 1 and 2 give 0x200000001. With
    // one word the upper half stays zero.
    out |= static_cast<uint64_t>(v) << (32 * word);
    ++word;
    dbus_message_iter_next(&a);
  }
  return out;
}

// The iterator path is looser than the byte path: it takes the leading ints and stops at the first
// other value. A reply that holds only a string gives an empty vector, not none, so check the size
// before indexing.
std::optional<std::vector<int32_t>> replyInts(const Reply& r) {
  if (!r.ok()) return std::nullopt;
  if (auto fast = intsFromBytes(r.message())) return fast;
  DBusMessageIter it;
  if (!dbus_message_iter_init(r.message(), &it)) return std::nullopt;
  DBusMessageIter inner;
  DBusMessageIter* cur = &it;
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
    dbus_message_iter_recurse(&it, &inner);
    cur = &inner;
  }
  std::vector<int32_t> out;
  while (dbus_message_iter_get_arg_type(cur) == DBUS_TYPE_INT32) {
    int32_t v = 0;
    dbus_message_iter_get_basic(cur, &v);
    out.push_back(v);
    if (!dbus_message_iter_next(cur)) break;
  }
  return out;
}

std::optional<std::vector<std::vector<std::string>>> replyStringTriples(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  std::vector<std::vector<std::string>> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
    DBusMessageIter s;
    dbus_message_iter_recurse(&a, &s);
    std::vector<std::string> entry;
    // Nothing enforces three strings: an entry holds the leading strings of its struct, so (ssi)
    // gives two. Check the size before indexing.
    while (dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_STRING) {
      const char* str = nullptr;
      dbus_message_iter_get_basic(&s, &str);
      entry.emplace_back(str ? str : "");
      if (!dbus_message_iter_next(&s)) break;
    }
    out.push_back(std::move(entry));
    dbus_message_iter_next(&a);
  }
  return out;
}

std::optional<std::map<std::string, std::string>> replyStringMap(const Reply& r) {
  // Read from the bytes where the shape allows: libdbus's iterators cost
  // several library calls per value.
  if (r.ok()) {
    if (auto fast = wireStringMap(MessageBytes(r.message()).view())) return fast;
  }
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  return readStringDict(&it);
}

std::optional<std::map<std::string, PropValue>> replyProperties(const Reply& r) {
  // Read from the bytes where the shape allows: libdbus's iterators cost
  // several library calls per value.
  if (r.ok()) {
    // A single property of a type that the byte reader does not take sends the whole bundle
    // through the iterators.
    if (auto fast = wireProperties(MessageBytes(r.message()).view())) return fast;
  }
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  std::map<std::string, PropValue> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter e;
    dbus_message_iter_recurse(&a, &e);
    const char* k = nullptr;
    if (dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&e, &k);
    if (k && dbus_message_iter_next(&e) && dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_VARIANT) {
      // `out[k]` creates the entry before the value is read, so a property of a type readVariant
      // does not handle is still listed, with nothing set.
      readVariant(&e, &out[k]);
    }
    dbus_message_iter_next(&a);
  }
  return out;
}

std::optional<PropValue> replyVariant(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_VARIANT, &it)) return std::nullopt;
  PropValue v;
  // A variant of an unhandled type also answers a PropValue, with nothing set; none means the
  // reply did not begin with a variant.
  readVariant(&it, &v);
  return v;
}

}  // namespace tamsel::linuxdesk
