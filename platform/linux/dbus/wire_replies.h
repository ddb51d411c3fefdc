// The common reply shapes read straight from a message's bytes (property bundles, string lists, object lists, string maps).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/dbus/object_ref.h"
#include "platform/linux/dbus/replies.h"

namespace tamsel::linuxdesk {

// Each reads the first argument of the message in `bytes` (a whole message,
// as marshalled) and answers what the iterator readers in replies.h answer
// for it; none where the bytes are not a well-formed message of that shape,
// or hold a value these do not read (a variant of another type): the caller
// then reads it with libdbus's iterators.

/// a{sv} of the values PropValue holds.
std::optional<std::map<std::string, PropValue>> wireProperties(std::string_view bytes);
/// as
std::optional<std::vector<std::string>> wireStrings(std::string_view bytes);
/// a(so)
std::optional<std::vector<ObjectRef>> wireObjectRefs(std::string_view bytes);
/// a{ss}
std::optional<std::map<std::string, std::string>> wireStringMap(std::string_view bytes);

}  // namespace tamsel::linuxdesk
