// What a call's reply means for the seam: its status, and the property writes several pieces send.
#pragma once

#include "platform/linux/atspi/vocabulary.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

/// The status of a failed reply; `unsupported` where the error says the
/// object has no such method or property.
inline platform::AXStatus statusOf(const Reply& r, platform::AXStatus unsupported) {
  return static_cast<platform::AXStatus>(statusForError(r.errorName(), platform::code(unsupported)));
}

/// A Properties.Set of `iface`'s `prop`, the value still to append.
inline Call setProperty(const ObjectRef& o, const char* iface, const char* prop) {
  Call c(o, kIfaceProperties, "Set");
  c.str(iface).str(prop);
  return c;
}

}  // namespace tamsel::linuxdesk
