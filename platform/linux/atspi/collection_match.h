// Finding the first object under a root in given states (and of a role), through Collection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/linux/dbus/atspi_bus.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// Appends a Collection match rule: objects in all of `states` and, with
/// `anyRole`, of any role in the bit set `roles`, else of all of them (an
/// empty set matches every role); with `iface`, only objects that have
/// that interface (named as the bridge matches it: "text", "action").
void appendMatchRule(DBusMessageIter* it, uint64_t states, std::span<const uint32_t> roles, bool anyRole,
                     const char* iface = nullptr);

/// The first object under `root` in all of `states` (and of `role`, when
/// given), in the toolkit's canonical order. Held while the application
/// announces nothing (any event may move focus); where its own search
/// would cost the square of its size, the first such object already held.
std::optional<ObjectRef> collectionMatch(ObjectReader& reader, const ObjectRef& root, uint64_t states,
                                         std::optional<uint32_t> role, int timeoutMs);

}  // namespace tamsel::linuxdesk
