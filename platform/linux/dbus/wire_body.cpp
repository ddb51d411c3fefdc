// Finding a message's signature and body in its bytes; the body reader's bounds checks.
#include "platform/linux/dbus/wire_body.h"

#include <bit>
#include <cstring>

namespace tamsel::linuxdesk {
namespace {

constexpr char kNative = std::endian::native == std::endian::little ? 'l' : 'B';
constexpr unsigned char kFieldSignature = 8;
// The longest array the wire format allows.
constexpr uint32_t kMostArrayBytes = 1u << 26;

}  // namespace

bool BodyReader::u32(uint32_t& v) {
  if (!align(4) || size_ - at_ < 4) return false;
  std::memcpy(&v, p_ + at_, 4);
  at_ += 4;
  return true;
}

bool BodyReader::f64(double& v) {
  if (!align(8) || size_ - at_ < 8) return false;
  std::memcpy(&v, p_ + at_, 8);
  at_ += 8;
  return true;
}

bool BodyReader::str(std::string_view& v) {
  uint32_t n = 0;
  // The wire format allows no zero inside: a reader of C strings would stop there.
  if (!u32(n) || size_ - at_ < size_t{n} + 1 || p_[at_ + n] != '\0' || std::memchr(p_ + at_, 0, n)) return false;
  v = std::string_view(p_ + at_, n);
  at_ += size_t{n} + 1;
  return true;
}

bool BodyReader::byte(uint8_t& v) {
  if (at_ >= size_) return false;
  v = static_cast<unsigned char>(p_[at_++]);
  return true;
}

bool BodyReader::sig(std::string_view& v) {
  if (at_ >= size_) return false;
  const size_t n = static_cast<unsigned char>(p_[at_]);
  if (size_ - at_ - 1 < n + 1 || p_[at_ + 1 + n] != '\0') return false;
  v = std::string_view(p_ + at_ + 1, n);
  at_ += n + 2;
  return true;
}

bool BodyReader::array(size_t elementAlign, size_t& end) {
  uint32_t bytes = 0;
  if (!u32(bytes) || bytes > kMostArrayBytes || !align(elementAlign) || size_ - at_ < bytes) return false;
  end = at_ + bytes;
  return true;
}

std::optional<WireBody> wireBody(std::string_view message) {
  if (message.size() < 16 || message[0] != kNative) return std::nullopt;
  uint32_t bodyLength = 0, fieldsLength = 0;
  std::memcpy(&bodyLength, message.data() + 4, 4);
  std::memcpy(&fieldsLength, message.data() + 12, 4);
  if (fieldsLength > message.size() - 16) return std::nullopt;
  const size_t bodyAt = (16 + size_t{fieldsLength} + 7) / 8 * 8;
  if (bodyAt > message.size() || message.size() - bodyAt != bodyLength) return std::nullopt;
  WireBody out;
  out.body = message.substr(bodyAt);
  // The header fields, a(yv) from offset 16: only the signature is kept,
  // the others are skipped by the types the wire format gives them.
  const size_t end = 16 + size_t{fieldsLength};
  BodyReader fields(message.substr(0, end), 16);
  while (fields.at() < end) {
    uint8_t code = 0;
    std::string_view type, value;
    uint32_t number = 0;
    if (!fields.align(8) || !fields.byte(code) || !fields.sig(type) || type.size() != 1) return std::nullopt;
    switch (type[0]) {
      case 's':
      case 'o':
        if (!fields.str(value)) return std::nullopt;
        break;
      case 'u':
        if (!fields.u32(number)) return std::nullopt;
        break;
      case 'g':
        if (!fields.sig(value)) return std::nullopt;
        if (code == kFieldSignature) out.signature = value;
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

MessageBytes::MessageBytes(DBusMessage* m) {
  int length = 0;
  if (m && dbus_message_marshal(m, &bytes_, &length)) size_ = static_cast<size_t>(length);
}

MessageBytes::~MessageBytes() {
  if (bytes_) dbus_free(bytes_);
}

}  // namespace tamsel::linuxdesk
