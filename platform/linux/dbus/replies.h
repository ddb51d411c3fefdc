// Reading replies: object references, basic values, lists and property values out of a Reply.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/dbus/object_ref.h"
#include "platform/linux/dbus/reply.h"

namespace tamsel::linuxdesk {

// Reading replies. Each answers false / none when the message does not hold
// the expected shape.
bool readObjectRef(DBusMessageIter* it, ObjectRef* out);
std::optional<ObjectRef> replyObjectRef(const Reply& r);
std::optional<std::vector<ObjectRef>> replyObjectRefs(const Reply& r);
std::optional<uint32_t> replyU32(const Reply& r);
std::optional<int32_t> replyI32(const Reply& r);
std::optional<bool> replyBool(const Reply& r);
std::optional<std::string> replyString(const Reply& r);
std::optional<std::vector<std::string>> replyStrings(const Reply& r);
/// GetState: two 32-bit words joined into one 64-bit set.
std::optional<uint64_t> replyStates(const Reply& r);
/// GetExtents: x, y, width, height.
std::optional<std::vector<int32_t>> replyInts(const Reply& r);
/// GetActions: (name, description, key binding) per action.
std::optional<std::vector<std::vector<std::string>>> replyStringTriples(const Reply& r);
/// a{ss}
std::optional<std::map<std::string, std::string>> replyStringMap(const Reply& r);

/// A property value as read from Properties.Get / GetAll.
struct PropValue {
  std::optional<std::string> s;
  std::optional<double> d;
  std::optional<int64_t> i;
  std::optional<bool> b;
  std::optional<ObjectRef> ref;
  std::optional<std::map<std::string, std::string>> map;
};
std::optional<std::map<std::string, PropValue>> replyProperties(const Reply& r);
std::optional<PropValue> replyVariant(const Reply& r);

}  // namespace tamsel::linuxdesk
