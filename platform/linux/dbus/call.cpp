// Call: building a method call's bytes, refusing names and strings libdbus would abort on.
#include "platform/linux/dbus/call.h"

#include <bit>
#include <cstring>
#include <utility>

namespace tamsel::linuxdesk {
namespace {

constexpr char kEndianness = std::endian::native == std::endian::little ? 'l' : 'B';
constexpr char kMethodCall = 1;
constexpr char kProtocolVersion = 1;
// Header fields, by the codes of the D-Bus wire format.
constexpr char kFieldPath = 1;
constexpr char kFieldInterface = 2;
constexpr char kFieldMember = 3;
constexpr char kFieldDestination = 6;
constexpr char kFieldSignature = 8;

/// Pads `s` with zeros to a multiple of `align` counted from `base`.
void pad(std::string& s, size_t base, size_t align) {
  const size_t over = (s.size() - base) % align;
  if (over) s.append(align - over, '\0');
}

void u32At(std::string& s, size_t base, uint32_t v) {
  pad(s, base, 4);
  char bytes[4];
  std::memcpy(bytes, &v, 4);
  s.append(bytes, 4);
}

/// A string or object path: length, bytes, a zero.
void stringAt(std::string& s, size_t base, const char* p, size_t n) {
  u32At(s, base, static_cast<uint32_t>(n));
  s.append(p, n);
  s.push_back('\0');
}

/// A signature: one byte of length, the types, a zero.
void signatureOf(std::string& s, const char* p, size_t n) {
  s.push_back(static_cast<char>(n));
  s.append(p, n);
  s.push_back('\0');
}

}  // namespace

Call::Call(const ObjectRef& target, const char* iface, const char* method)
    : Call(target.bus, target.path, iface, method) {}

Call::Call(const std::string& bus, const std::string& path, const char* iface, const char* method) {
  // Invalid names would make libdbus abort the process; refuse them here.
  ok_ = !bus.empty() && dbus_validate_bus_name(bus.c_str(), nullptr) &&
        dbus_validate_path(path.c_str(), nullptr) && method && dbus_validate_member(method, nullptr) &&
        (!iface || dbus_validate_interface(iface, nullptr));
  if (!ok_) return;
  // What libdbus would have sent: the names up to a first zero byte.
  bus_ = bus.c_str();
  path_ = path.c_str();
  iface_ = iface;
  method_ = method;
}

Call::Call(Call&& other) noexcept
    : ok_(std::exchange(other.ok_, false)),
      bus_(std::move(other.bus_)),
      path_(std::move(other.path_)),
      iface_(other.iface_),
      method_(other.method_),
      signature_(std::move(other.signature_)),
      body_(std::move(other.body_)),
      msg_(std::exchange(other.msg_, nullptr)),
      iter_(other.iter_) {}

Call::~Call() {
  if (msg_) dbus_message_unref(msg_);
}

Call& Call::str(const std::string& s) {
  const char* p = s.c_str();
  if (!ok_ || !dbus_validate_utf8(p, nullptr)) return *this;
  if (msg_) {
    dbus_message_iter_append_basic(&iter_, DBUS_TYPE_STRING, &p);
  } else {
    signature_ += 's';
    stringAt(body_, 0, p, std::strlen(p));
  }
  return *this;
}

Call& Call::i32(int32_t v) {
  if (!ok_) return *this;
  if (msg_) {
    dbus_message_iter_append_basic(&iter_, DBUS_TYPE_INT32, &v);
  } else {
    signature_ += 'i';
    u32At(body_, 0, static_cast<uint32_t>(v));
  }
  return *this;
}

Call& Call::u32(uint32_t v) {
  if (!ok_) return *this;
  if (msg_) {
    dbus_message_iter_append_basic(&iter_, DBUS_TYPE_UINT32, &v);
  } else {
    signature_ += 'u';
    u32At(body_, 0, v);
  }
  return *this;
}

Call& Call::boolean(bool v) {
  if (!ok_) return *this;
  dbus_bool_t b = v ? 1 : 0;
  if (msg_) {
    dbus_message_iter_append_basic(&iter_, DBUS_TYPE_BOOLEAN, &b);
  } else {
    signature_ += 'b';
    u32At(body_, 0, b);
  }
  return *this;
}

Call& Call::variantDouble(double v) {
  if (!ok_) return *this;
  if (msg_) {
    DBusMessageIter var;
    dbus_message_iter_open_container(&iter_, DBUS_TYPE_VARIANT, "d", &var);
    dbus_message_iter_append_basic(&var, DBUS_TYPE_DOUBLE, &v);
    dbus_message_iter_close_container(&iter_, &var);
  } else {
    signature_ += 'v';
    signatureOf(body_, "d", 1);
    pad(body_, 0, 8);
    char bytes[8];
    std::memcpy(bytes, &v, 8);
    body_.append(bytes, 8);
  }
  return *this;
}

Call& Call::variantBool(bool v) {
  if (!ok_) return *this;
  dbus_bool_t b = v ? TRUE : FALSE;
  if (msg_) {
    DBusMessageIter var;
    dbus_message_iter_open_container(&iter_, DBUS_TYPE_VARIANT, "b", &var);
    dbus_message_iter_append_basic(&var, DBUS_TYPE_BOOLEAN, &b);
    dbus_message_iter_close_container(&iter_, &var);
  } else {
    signature_ += 'v';
    signatureOf(body_, "b", 1);
    u32At(body_, 0, b);
  }
  return *this;
}

DBusMessageIter* Call::iter() {
  if (ok_ && !msg_) {
    msg_ = toMessage();
    if (msg_) {
      dbus_message_iter_init_append(msg_, &iter_);
    } else {
      ok_ = false;
    }
  }
  return &iter_;
}

DBusMessage* Call::release() {
  if (!ok_) return nullptr;
  ok_ = false;
  if (msg_) return std::exchange(msg_, nullptr);
  return toMessage();
}

bool Call::marshalTo(std::string& out, uint32_t serial) {
  if (!ok_) return false;
  if (!msg_) {
    wireTo(out, serial);
    return true;
  }
  dbus_message_set_serial(msg_, serial);
  char* bytes = nullptr;
  int length = 0;
  if (!dbus_message_marshal(msg_, &bytes, &length)) return false;
  out.append(bytes, static_cast<size_t>(length));
  dbus_free(bytes);
  return true;
}

DBusMessage* Call::toMessage() const {
  std::string bytes;
  wireTo(bytes, 1);
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* parsed = dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &err);
  dbus_error_free(&err);
  if (!parsed) return nullptr;
  // A copy has no serial: libdbus keeps a serial it finds and would send
  // every such message as the same one.
  DBusMessage* m = dbus_message_copy(parsed);
  dbus_message_unref(parsed);
  return m;
}

void Call::wireTo(std::string& out, uint32_t serial) const {
  // Written in place into room sized beforehand (zeros: the padding):
  // appending byte by byte cost more than the rest of the call.
  const size_t base = out.size();
  const size_t ifaceLength = iface_ ? std::strlen(iface_) : 0;
  const size_t methodLength = std::strlen(method_);
  // Five fields of at most 7 bytes of padding, 4 of code and type, 4 of
  // length and a zero each, the fixed header and the body's padding.
  const size_t most = 16 + 5 * 16 + path_.size() + bus_.size() + ifaceLength + methodLength + signature_.size() +
                      8 + body_.size();
  out.resize(base + most);
  char* p = out.data() + base;
  size_t at = 0;
  auto align = [&](size_t a) { at = (at + a - 1) / a * a; };
  auto u32 = [&](uint32_t v) {
    align(4);
    std::memcpy(p + at, &v, 4);
    at += 4;
  };
  auto field = [&](char code, char type, const char* text, size_t n) {
    align(8);
    p[at] = code;
    p[at + 1] = 1;
    p[at + 2] = type;
    at += 4;  // the type's zero is already there
    if (type == 'g') {
      p[at++] = static_cast<char>(n);
    } else {
      u32(static_cast<uint32_t>(n));
    }
    std::memcpy(p + at, text, n);
    at += n + 1;
  };
  p[0] = kEndianness;
  p[1] = kMethodCall;
  p[2] = '\0';  // no flags, as libdbus makes a call
  p[3] = kProtocolVersion;
  at = 4;
  u32(static_cast<uint32_t>(body_.size()));
  u32(serial);
  at = 16;  // the fields' length, at 12, once known
  field(kFieldPath, 'o', path_.data(), path_.size());
  field(kFieldDestination, 's', bus_.data(), bus_.size());
  if (iface_) field(kFieldInterface, 's', iface_, ifaceLength);
  field(kFieldMember, 's', method_, methodLength);
  if (!signature_.empty()) field(kFieldSignature, 'g', signature_.data(), signature_.size());
  const uint32_t fieldsLength = static_cast<uint32_t>(at - 16);
  std::memcpy(p + 12, &fieldsLength, 4);
  align(8);
  if (!body_.empty()) std::memcpy(p + at, body_.data(), body_.size());
  at += body_.size();
  out.resize(base + at);
}

}  // namespace tamsel::linuxdesk
