// D-Bus messages built by hand for the tests: an object reference as AT-SPI writes one.
#pragma once

#include <dbus/dbus.h>

namespace tamsel::linuxdesk::testing {

/// Appends an object reference, (so), as AT-SPI writes one.
inline void appendRef(DBusMessageIter* it, const char* bus, const char* path) {
  DBusMessageIter s;
  dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s);
  dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &bus);
  dbus_message_iter_append_basic(&s, DBUS_TYPE_OBJECT_PATH, &path);
  dbus_message_iter_close_container(it, &s);
}

}  // namespace tamsel::linuxdesk::testing
