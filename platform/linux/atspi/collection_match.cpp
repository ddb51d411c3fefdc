// Finding the first object under a root in given states (and of a role), through Collection.
#include "platform/linux/atspi/collection_match.h"

#include <atspi/atspi-constants.h>

#include <array>
#include <string>
#include <vector>

#include "platform/linux/atspi/object_reader.h"

namespace tamsel::linuxdesk {
namespace {

// Asks an application's Collection interface for the first object that fits a set of states and,
// optionally, a role. collectionMatch first tries an answer kept since the application's last
// event, then, where a search is too costly, scans the nodes already read, and only otherwise
// makes the bus call. appendMatchRule writes the rule for that call, and collection_index.cpp uses
// it too for its listings.
void appendBitArray(DBusMessageIter* it, const std::vector<uint32_t>& words) {
  DBusMessageIter arr;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "i", &arr);
  for (uint32_t w : words) {
    // The rule carries signed words; the cast keeps the bit pattern, so bit 31 simply goes out as
    // a negative number.
    int32_t v = static_cast<int32_t>(w);
    dbus_message_iter_append_basic(&arr, DBUS_TYPE_INT32, &v);
  }
  dbus_message_iter_close_container(it, &arr);
}

}  // namespace

void appendMatchRule(DBusMessageIter* it, uint64_t states, std::span<const uint32_t> roles, bool anyRole,
                     const char* iface) {
  DBusMessageIter rule;
  dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &rule);
  // Low word first: state 33 becomes bit 1 of the second word.
  appendBitArray(&rule, {static_cast<uint32_t>(states & 0xffffffffu), static_cast<uint32_t>(states >> 32)});
  int32_t all = ATSPI_Collection_MATCH_ALL;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  DBusMessageIter attrs;
  // The rule's signature is fixed, so an unused attribute map is still written, empty.
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &attrs);
  dbus_message_iter_close_container(&rule, &attrs);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  appendBitArray(&rule, {roles.begin(), roles.end()});
  // An object has one role, so a set of several can only be met by ANY.
  int32_t roleMatch = anyRole ? ATSPI_Collection_MATCH_ANY : ATSPI_Collection_MATCH_ALL;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &roleMatch);
  DBusMessageIter ifaces;
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "s", &ifaces);
  if (iface) dbus_message_iter_append_basic(&ifaces, DBUS_TYPE_STRING, &iface);
  dbus_message_iter_close_container(&rule, &ifaces);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  dbus_bool_t invert = FALSE;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
  dbus_message_iter_close_container(it, &rule);
}

namespace {

std::optional<ObjectRef> heldMatch(ObjectReader& reader, const ObjectRef& root, uint64_t states,
                                   std::optional<uint32_t> role) {
  for (Node* n : reader.store().nodesOf(root.bus)) {
    // A node whose states were not read cannot count as a match, nor below one whose role is
    // unknown when a role is asked for.
    if (!(n->have & kState) || (n->states & states) != states) continue;
    if (role && (!(n->have & kRole) || n->role != *role)) continue;
    if (hasState(n->states, ATSPI_STATE_DEFUNCT)) continue;
    return n->object;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ObjectRef> collectionMatch(ObjectReader& reader, const ObjectRef& root, uint64_t states,
                                         std::optional<uint32_t> role, int timeoutMs) {
  // Kept while the application announces nothing: any event may move focus.
  KeptFacts& events = reader.kept();
  const bool kept = events.factsKeptNow(root.bus);
  // An object path cannot contain a newline, so the key's parts never run together; no role is
  // written as 4294967295.
  const std::string key =
      root.path + '\n' + std::to_string(states) + '\n' + std::to_string(role.value_or(~0u));
  if (kept) {
    if (auto held = events.heldMatch(root.bus, key)) return *held;
  }
  if (reader.snapshots().dear(root.bus)) return heldMatch(reader, root, states, role);
  Call c(root, kIfaceCollection, "GetMatches");
  std::array<uint32_t, 4> roles{};
  if (role && *role < 128) roles[*role / 32] |= 1u << (*role % 32);
  appendMatchRule(c.iter(), states, roles, false);
  c.u32(ATSPI_Collection_SORT_ORDER_CANONICAL).i32(1).boolean(true);
  Reply r = AtspiBus::instance().call(std::move(c), timeoutMs);
  auto refs = replyObjectRefs(r);
  std::optional<ObjectRef> found;
  if (refs && !refs->empty() && !refs->front().isNull()) found = refs->front();
  // An answer of no match is kept too, but a failed call is not, so the next look asks again.
  if (kept && r.ok()) events.keepMatch(root.bus, key, found);
  return found;
}

}  // namespace tamsel::linuxdesk
