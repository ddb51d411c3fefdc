// Reading property bundles, string lists, object lists and string maps from a message's bytes.
#include "platform/linux/dbus/wire_replies.h"

#include "platform/linux/dbus/wire_body.h"

namespace tamsel::linuxdesk {
namespace {

// The body when the message's signature begins with `shape`; later arguments are not read.
std::optional<BodyReader> bodyOf(std::string_view bytes, std::string_view shape) {
  auto wire = wireBody(bytes);
  if (!wire || !wire->signature.starts_with(shape)) return std::nullopt;
  // The reader points into `bytes`, and the callers in replies.cpp pass bytes that are freed right
  // after the call, so results have to be copied out.
  return BodyReader(wire->body);
}

bool stringDict(BodyReader& r, std::map<std::string, std::string>& out) {
  size_t end = 0;
  // Dict entries align to eight. The padding after the array's length is not counted in that
  // length.
  if (!r.array(8, end)) return false;
  while (r.at() < end) {
    std::string_view k, v;
    if (!r.align(8) || !r.str(k) || !r.str(v)) return false;
    out[std::string(k)] = std::string(v);
  }
  // A string can run past `end` and still lie inside the body; only landing exactly on `end` shows
  // that length and entries agree.
  return r.at() == end;
}

bool objectRef(BodyReader& r, ObjectRef& out) {
  std::string_view bus, path;
  if (!r.align(8) || !r.str(bus) || !r.str(path)) return false;
  out.bus.assign(bus);
  out.path.assign(path);
  return true;
}

// One variant's value into `out`, as replies.cpp's readVariant fills it.
bool variant(BodyReader& r, PropValue& out) {
  std::string_view type, s;
  if (!r.sig(type)) return false;
  uint32_t u = 0;
  double d = 0;
  if (type == "s" || type == "o") {
    if (!r.str(s)) return false;
    out.s = std::string(s);
  } else if (type == "d") {
    if (!r.f64(d)) return false;
    out.d = d;
  } else if (type == "i") {
    if (!r.u32(u)) return false;
    // u32 gives the raw bits and the cast restores the sign: 0xffffffff becomes -1 here, but
    // 4294967295 under "u".
    out.i = static_cast<int32_t>(u);
    out.d = static_cast<int32_t>(u);
  } else if (type == "u") {
    if (!r.u32(u)) return false;
    out.i = u;
    out.d = u;
  } else if (type == "b") {
    if (!r.u32(u) || u > 1) return false;
    out.b = u != 0;
  } else if (type == "(so)") {
    ObjectRef ref;
    if (!objectRef(r, ref)) return false;
    out.ref = std::move(ref);
  } else if (type == "a{ss}") {
    std::map<std::string, std::string> map;
    if (!stringDict(r, map)) return false;
    out.map = std::move(map);
  } else {
    // Without knowing how long the value is, the next entry cannot be found, so the reader gives
    // up and replies.cpp falls back to its iterators.
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::map<std::string, PropValue>> wireProperties(std::string_view bytes) {
  auto r = bodyOf(bytes, "a{sv}");
  size_t end = 0;
  if (!r || !r->array(8, end)) return std::nullopt;
  std::map<std::string, PropValue> out;
  while (r->at() < end) {
    std::string_view key;
    // The entry exists before its value is read, but a failure drops the whole map, so no
    // half-read entry gets out.
    if (!r->align(8) || !r->str(key) || !variant(*r, out[std::string(key)])) return std::nullopt;
  }
  if (r->at() != end) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> wireStrings(std::string_view bytes) {
  auto r = bodyOf(bytes, "as");
  size_t end = 0;
  // Strings align to four, for their length. "ab" takes 4 + 2 + 1 = 7 bytes, so the next string
  // begins at 8; str() skips the gap.
  if (!r || !r->array(4, end)) return std::nullopt;
  std::vector<std::string> out;
  while (r->at() < end) {
    std::string_view s;
    if (!r->str(s)) return std::nullopt;
    out.emplace_back(s);
  }
  if (r->at() != end) return std::nullopt;
  return out;
}

std::optional<std::vector<ObjectRef>> wireObjectRefs(std::string_view bytes) {
  auto r = bodyOf(bytes, "a(so)");
  size_t end = 0;
  if (!r || !r->array(8, end)) return std::nullopt;
  std::vector<ObjectRef> out;
  while (r->at() < end) {
    ObjectRef ref;
    if (!objectRef(*r, ref)) return std::nullopt;
    // Structs align to eight, which objectRef does before each one.
    out.push_back(std::move(ref));
  }
  if (r->at() != end) return std::nullopt;
  return out;
}

std::optional<std::map<std::string, std::string>> wireStringMap(std::string_view bytes) {
  auto r = bodyOf(bytes, "a{ss}");
  std::map<std::string, std::string> out;
  // stringDict has already checked that the entries end where the array does.
  if (!r || !stringDict(*r, out)) return std::nullopt;
  return out;
}

}  // namespace tamsel::linuxdesk
