// ObjectRef: one object on the accessibility bus, and the key that names it across applications.
#pragma once

#include <string>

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

/// One string naming an object across applications, for maps keyed by object.
inline std::string keyOf(const ObjectRef& o) { return o.bus + '\n' + o.path; }

}  // namespace tamsel::linuxdesk
