// Reply: a method reply or an error, owning its message.
#pragma once

#include <dbus/dbus.h>

#include <string>

namespace tamsel::linuxdesk {

/// A method reply or an error, owning its message.
class Reply {
 public:
  Reply() = default;
  explicit Reply(DBusMessage* message);  // takes ownership
  static Reply error(std::string name);
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  bool ok() const { return msg_ != nullptr && error_.empty(); }
  /// The D-Bus error name; empty on success.
  const std::string& errorName() const { return error_; }
  DBusMessage* message() const { return msg_; }

 private:
  DBusMessage* msg_ = nullptr;
  std::string error_;
};

}  // namespace tamsel::linuxdesk
