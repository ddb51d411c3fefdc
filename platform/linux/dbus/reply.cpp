// Reply: owning a message and naming its error.
#include "platform/linux/dbus/reply.h"

#include <utility>

namespace tamsel::linuxdesk {

// Owns one D-Bus message and records its error: a null message becomes NoMemory, an error message
// gives its own name, any other leaves `error_` empty. An error made from a name holds no message.
// Moves hand the single reference on, so it is dropped once.
Reply::Reply(DBusMessage* message) : msg_(message) {
  if (!msg_) {
    error_ = DBUS_ERROR_NO_MEMORY;
  } else if (dbus_message_get_type(msg_) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = dbus_message_get_error_name(msg_);
    error_ = name ? name : DBUS_ERROR_FAILED;
  }
}

Reply Reply::error(std::string name) {
  Reply r;
  r.error_ = std::move(name);
  return r;
}

Reply::Reply(Reply&& other) noexcept : msg_(std::exchange(other.msg_, nullptr)), error_(std::move(other.error_)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (msg_) dbus_message_unref(msg_);
    msg_ = std::exchange(other.msg_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

Reply::~Reply() {
  if (msg_) dbus_message_unref(msg_);
}

}  // namespace tamsel::linuxdesk
