// A message's signature and body found in its bytes, and a bounds-checked reader of the body.
#pragma once

#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamsel::linuxdesk {

/// Where one message's signature and body lie within its bytes.
struct WireBody {
  std::string_view signature;
  std::string_view body;
};

/// None unless `message` is exactly one whole message in this machine's
/// byte order whose header fields are of the types the wire format gives
/// them. Nothing else is trusted: the body is read with bounds checks.
std::optional<WireBody> wireBody(std::string_view message);

/// Reads a body front to back; every read checks alignment and bounds and
/// answers false once the bytes run out or disagree.
class BodyReader {
 public:
  /// Offsets (and so alignment) count from the start of `body`; reading
  /// begins at `from`.
  explicit BodyReader(std::string_view body, size_t from = 0) : p_(body.data()), size_(body.size()), at_(from) {}

  bool align(size_t a) {
    const size_t next = (at_ + a - 1) / a * a;
    if (next > size_) return false;
    at_ = next;
    return true;
  }
  bool byte(uint8_t& v);
  bool u32(uint32_t& v);
  bool f64(double& v);
  /// A string or an object path: its length, bytes and a zero.
  bool str(std::string_view& v);
  /// A signature: one byte of length, the types and a zero.
  bool sig(std::string_view& v);
  /// An array's start: its byte length, then padding to its elements'
  /// alignment; `end` is where its elements end.
  bool array(size_t elementAlign, size_t& end);
  size_t at() const { return at_; }

 private:
  const char* p_;
  size_t size_;
  size_t at_ = 0;
};

/// The bytes of a libdbus message as it would go on the wire, freed with
/// this; empty when libdbus cannot marshal it.
class MessageBytes {
 public:
  explicit MessageBytes(DBusMessage* m);
  MessageBytes(const MessageBytes&) = delete;
  MessageBytes& operator=(const MessageBytes&) = delete;
  ~MessageBytes();
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tamsel::linuxdesk
