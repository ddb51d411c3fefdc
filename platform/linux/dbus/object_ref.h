// ObjectRef: one object on the accessibility bus, and the key that names it across applications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/linux/dbus/atspi_names.h"

namespace tamsel::linuxdesk {

/// One object on the accessibility bus: the unique name of its application's
/// connection and its object path.
struct ObjectRef {
  std::string bus;
  std::string path;
  /// True for the empty reference and AT-SPI's null object.
  bool isNull() const { return bus.empty() || path.empty() || path == kNullPath; }
  bool operator==(const ObjectRef&) const = default;
};

/// Hashes an object by path and bus: paths differ at their ends, so keys
/// are hashed, never ordered by comparing their long common prefixes. One
/// pass of eight-byte words over both strings: every lookup of a visited
/// object hashes, and the general string hash costs twice as much per key.
struct ObjectRefHash {
  static uint64_t word(const char* p, size_t n) noexcept {
    uint64_t w = 0;
    std::memcpy(&w, p, n < 8 ? n : 8);
    return w;
  }
  static uint64_t fold(uint64_t h, std::string_view s) noexcept {
    constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) h = (h ^ word(s.data() + i, 8)) * kMul;
    if (i < s.size()) h = (h ^ word(s.data() + i, s.size() - i)) * kMul;
    return (h ^ s.size()) * kMul;
  }
  size_t operator()(const ObjectRef& o) const noexcept {
    const uint64_t h = fold(fold(0xcbf29ce484222325ull, o.bus), o.path);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

/// A map keyed by object across applications.
template <class V>
using ObjectMap = std::unordered_map<ObjectRef, V, ObjectRefHash>;

/// The key naming an object across applications in an `ObjectMap`: the
/// object itself, so that a lookup builds no string.
inline const ObjectRef& keyOf(const ObjectRef& o) { return o; }

}  // namespace tamsel::linuxdesk
