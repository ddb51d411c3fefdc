// Call: a method call being built, with the argument types AT-SPI takes.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <string>

#include "platform/linux/dbus/object_ref.h"

namespace tamsel::linuxdesk {

/// A method call being built.
class Call {
 public:
  Call(const ObjectRef& target, const char* iface, const char* method);
  Call(const std::string& bus, const std::string& path, const char* iface, const char* method);
  Call(Call&& other) noexcept;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call();

  Call& str(const std::string& s);
  Call& i32(int32_t v);
  Call& u32(uint32_t v);
  Call& boolean(bool v);
  /// A variant holding a double (Properties.Set of a number).
  Call& variantDouble(double v);
  /// A variant holding a boolean (Properties.Set of a switch).
  Call& variantBool(bool v);
  DBusMessageIter* iter() { return &iter_; }
  /// Hands the message over (the call is empty afterwards).
  DBusMessage* release();

 private:
  DBusMessage* msg_ = nullptr;
  DBusMessageIter iter_{};
};

}  // namespace tamsel::linuxdesk
