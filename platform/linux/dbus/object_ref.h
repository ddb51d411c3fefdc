// ObjectRef: one object on the accessibility bus, and the key that names it across applications.
#pragma once

#include <cstddef>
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
/// are hashed, never ordered by comparing their long common prefixes.
struct ObjectRefHash {
  size_t operator()(const ObjectRef& o) const noexcept {
    const size_t h = std::hash<std::string_view>{}(o.path);
    return h ^ (std::hash<std::string_view>{}(o.bus) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};

/// A map keyed by object across applications.
template <class V>
using ObjectMap = std::unordered_map<ObjectRef, V, ObjectRefHash>;

/// The key naming an object across applications in an `ObjectMap`: the
/// object itself, so that a lookup builds no string.
inline const ObjectRef& keyOf(const ObjectRef& o) { return o; }

}  // namespace tamsel::linuxdesk
