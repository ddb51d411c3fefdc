// Call: building a method call, refusing names and strings libdbus would abort on.
#include "platform/linux/dbus/call.h"

#include <utility>

namespace tamsel::linuxdesk {

Call::Call(const ObjectRef& target, const char* iface, const char* method)
    : Call(target.bus, target.path, iface, method) {}

Call::Call(const std::string& bus, const std::string& path, const char* iface, const char* method) {
  // Invalid names would make libdbus abort the process; refuse them here.
  if (!bus.empty() && dbus_validate_bus_name(bus.c_str(), nullptr) &&
      dbus_validate_path(path.c_str(), nullptr)) {
    msg_ = dbus_message_new_method_call(bus.c_str(), path.c_str(), iface, method);
  }
  if (msg_) dbus_message_iter_init_append(msg_, &iter_);
}

Call::Call(Call&& other) noexcept : msg_(std::exchange(other.msg_, nullptr)), iter_(other.iter_) {}

Call::~Call() {
  if (msg_) dbus_message_unref(msg_);
}

Call& Call::str(const std::string& s) {
  const char* p = s.c_str();
  if (msg_ && dbus_validate_utf8(p, nullptr)) dbus_message_iter_append_basic(&iter_, DBUS_TYPE_STRING, &p);
  return *this;
}

Call& Call::i32(int32_t v) {
  if (msg_) dbus_message_iter_append_basic(&iter_, DBUS_TYPE_INT32, &v);
  return *this;
}

Call& Call::u32(uint32_t v) {
  if (msg_) dbus_message_iter_append_basic(&iter_, DBUS_TYPE_UINT32, &v);
  return *this;
}

Call& Call::boolean(bool v) {
  dbus_bool_t b = v ? 1 : 0;
  if (msg_) dbus_message_iter_append_basic(&iter_, DBUS_TYPE_BOOLEAN, &b);
  return *this;
}

Call& Call::variantDouble(double v) {
  if (!msg_) return *this;
  DBusMessageIter var;
  dbus_message_iter_open_container(&iter_, DBUS_TYPE_VARIANT, "d", &var);
  dbus_message_iter_append_basic(&var, DBUS_TYPE_DOUBLE, &v);
  dbus_message_iter_close_container(&iter_, &var);
  return *this;
}

Call& Call::variantBool(bool v) {
  if (!msg_) return *this;
  DBusMessageIter var;
  dbus_bool_t b = v ? TRUE : FALSE;
  dbus_message_iter_open_container(&iter_, DBUS_TYPE_VARIANT, "b", &var);
  dbus_message_iter_append_basic(&var, DBUS_TYPE_BOOLEAN, &b);
  dbus_message_iter_close_container(&iter_, &var);
  return *this;
}

DBusMessage* Call::release() { return std::exchange(msg_, nullptr); }

}  // namespace tamsel::linuxdesk
