// Every object's role from a few Collection matches over a whole application, in place of a GetRole each.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/linux/dbus/atspi_bus.h"

namespace tamsel::linuxdesk {

/// Roles of an application's objects, one listing per bit of the role
/// number (roles are below 128) and one of every object: eight matches that
/// cost the application one pass over its tree each, where one GetRole per
/// object costs a round trip each. A role never changes while its object
/// lives; an object the listing lacks (made since, or the root, which no
/// match lists) is read live. Held for one observation's length.
class RoleIndex {
 public:
  /// The role of `object` as the application's listing says; none where it
  /// is not listed or no listing could be taken.
  std::optional<uint32_t> roleOf(const ObjectRef& object, int timeoutMs);
  void clear() { apps_.clear(); }

 private:
  struct Listing {
    double takenAt = -1e9;
    bool failed = false;
    std::unordered_map<std::string, uint32_t> roles;  ///< by object path
  };
  void take(const std::string& bus, Listing& into, int timeoutMs);
  std::map<std::string, Listing> apps_;  ///< by bus name
};

}  // namespace tamsel::linuxdesk
