// What Collection matches over a whole application tell of each object: its role and its interfaces.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/linux/dbus/atspi_bus.h"

namespace tamsel::linuxdesk {

/// Every object's role and interfaces from a few Collection matches over
/// its application, where one GetRole and one GetInterfaces per object cost
/// a round trip each. Roles: one listing of every object and one per bit of
/// the role number (eight bits: roles reach past 128). Interfaces: one listing per
/// interface the bridge was seen to match by name (not Hyperlink nor
/// Collection, which it matches on no object; nor Table, not seen), so those
/// bits are never given. Roles and interfaces never
/// change while an object lives; an object the listings lack (made since,
/// or the root, which no match lists) is read live. Held for one
/// observation's length.
class CollectionIndex {
 public:
  struct Facts {
    uint32_t role = 0;
    uint32_t ifaces = 0;  ///< vocabulary.h's bits, without kHasHyperlink, kHasCollection and kHasTable
  };
  /// The object's facts as its application's listings say; none where it
  /// is not listed or no listing could be taken.
  std::optional<Facts> factsOf(const ObjectRef& object, int timeoutMs);
  void clear() { apps_.clear(); }

 private:
  struct Listing {
    double takenAt = -1e9;
    bool failed = false;
    std::unordered_map<std::string, Facts> objects;  ///< by object path
  };
  void take(const std::string& bus, Listing& into, int timeoutMs);
  std::map<std::string, Listing> apps_;  ///< by bus name
};

}  // namespace tamsel::linuxdesk
