// Call: a method call being built, with the argument types AT-SPI takes.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <string>

#include "platform/linux/dbus/object_ref.h"

namespace tamsel::linuxdesk {

/// A method call being built. Its bytes are written here, in the wire
/// format, without a libdbus message: building one costs libdbus a header
/// rewrite per argument, far more than the call's own bytes. A libdbus
/// message is made only when one is asked for (`iter`, `release`).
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
  /// Appends through libdbus from here on (arguments of any type).
  DBusMessageIter* iter();
  /// Hands the message over (the call is empty afterwards); null when a name
  /// was refused.
  DBusMessage* release();

  /// False when a name was refused or the call was handed over.
  bool valid() const { return ok_; }
  /// The bus name the call goes to.
  const std::string& destination() const { return bus_; }
  /// Its interface (null: none) and method.
  const char* iface() const { return iface_; }
  const char* method() const { return method_; }
  /// Appends the whole message, with this serial, to `out`; false (nothing
  /// appended) when the call is not valid or libdbus cannot marshal it.
  bool marshalTo(std::string& out, uint32_t serial);

 private:
  /// The libdbus message of what was built so far; null on failure.
  DBusMessage* toMessage() const;
  void wireTo(std::string& out, uint32_t serial) const;

  bool ok_ = false;
  std::string bus_;
  std::string path_;
  const char* iface_ = nullptr;
  const char* method_ = nullptr;
  std::string signature_;  ///< of the arguments appended as bytes
  std::string body_;       ///< those arguments, aligned from the body's start
  DBusMessage* msg_ = nullptr;  ///< once `iter` was asked for: appends go there
  DBusMessageIter iter_{};
};

}  // namespace tamsel::linuxdesk
