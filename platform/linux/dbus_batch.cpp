#include "platform/linux/dbus_batch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "platform/linux/atspi_bus.h"

namespace tamsel::linuxdesk {
namespace {

// libdbus counts its own serials up from 1; ours start where it would need
// two billion messages to reach, so a reply is never taken for the other's.
constexpr uint32_t kFirstSerial = 0x80000000u;
// Past this many queued bytes the batch goes out without waiting for a
// reader: the peer starts on the first calls while later ones are built.
constexpr size_t kBatchBytes = 64 * 1024;
// A peer that takes none of our bytes for this long is stuck: a half-written
// message cannot be taken back, so the connection is given up.
constexpr int kStuckWriteMs = 25000;

dbus_int32_t batchSlot() {
  static dbus_int32_t slot = [] {
    dbus_int32_t s = -1;
    dbus_connection_allocate_data_slot(&s);
    return s;
  }();
  return slot;
}

}  // namespace

DBusBatch& DBusBatch::of(DBusConnection* c) {
  const dbus_int32_t slot = batchSlot();
  if (auto* b = static_cast<DBusBatch*>(dbus_connection_get_data(c, slot))) return *b;
  auto* b = new DBusBatch(c);
  dbus_connection_set_data(c, slot, b, [](void* p) { delete static_cast<DBusBatch*>(p); });
  dbus_connection_add_filter(c, &DBusBatch::keepReply, b, nullptr);
  return *b;
}

DBusBatch::DBusBatch(DBusConnection* c) : c_(c), nextSerial_(kFirstSerial) {}

DBusBatch::~DBusBatch() {
  for (auto& [serial, slot] : slots_) {
    if (slot.reply) dbus_message_unref(slot.reply);
  }
}

uint32_t DBusBatch::nextSerial() {
  // Skips serials still waiting for an answer once the counter wraps.
  do {
    nextSerial_ = nextSerial_ == UINT32_MAX ? kFirstSerial : nextSerial_ + 1;
  } while (slots_.count(nextSerial_));
  return nextSerial_;
}

uint32_t DBusBatch::queue(DBusMessage* m) {
  if (!dbus_connection_get_is_connected(c_)) return 0;
  const uint32_t serial = nextSerial();
  dbus_message_set_serial(m, serial);
  if (viaLibdbus_) {
    // libdbus keeps a serial set beforehand.
    if (!dbus_connection_send(c_, m, nullptr)) return 0;
    viaLibdbus_ = false;
    busStats().messages++;
  } else {
    char* bytes = nullptr;
    int length = 0;
    if (!dbus_message_marshal(m, &bytes, &length)) return 0;
    out_.append(bytes, static_cast<size_t>(length));
    dbus_free(bytes);
    ++unwritten_;
  }
  slots_.emplace(serial, Slot{});
  if (out_.size() - written_ >= kBatchBytes) flush();
  return serial;
}

bool DBusBatch::flush() {
  if (written_ == out_.size()) return dbus_connection_get_is_connected(c_);
  // libdbus's queued messages go first: our bytes must never split one.
  if (dbus_connection_has_messages_to_send(c_)) dbus_connection_flush(c_);
  int fd = -1;
  if (!dbus_connection_get_is_connected(c_) || !dbus_connection_get_socket(c_, &fd) || !writeQueued(fd)) {
    out_.clear();
    written_ = 0;
    unwritten_ = 0;
    dbus_connection_close(c_);
    failAll();
    return false;
  }
  busStats().messages += unwritten_;
  out_.clear();
  written_ = 0;
  unwritten_ = 0;
  return true;
}

bool DBusBatch::writeQueued(int fd) {
  const double giveUp = monotonicSeconds() + kStuckWriteMs / 1000.0;
  while (written_ < out_.size()) {
    iovec chunk{out_.data() + written_, out_.size() - written_};
    msghdr msg{};
    msg.msg_iov = &chunk;
    msg.msg_iovlen = 1;
    // No SIGPIPE when the peer is gone: the error says so.
    const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    busStats().writes++;
    if (n > 0) {
      written_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const double left = giveUp - monotonicSeconds();
      if (left <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      busStats().polls++;
      poll(&p, 1, static_cast<int>(left * 1000.0) + 1);
      continue;
    }
    return false;
  }
  return true;
}

bool DBusBatch::readAndDispatch(int ms) {
  flush();
  // libdbus blocks on the socket even when replies were already read into the
  // queue (by a blocking wait or an earlier read); such a reply would wait out
  // the whole time-out and the calls after it would find their budget spent.
  if (dbus_connection_get_dispatch_status(c_) == DBUS_DISPATCH_DATA_REMAINS) ms = 0;
  busStats().reads++;
  const bool open = dbus_connection_read_write(c_, ms);
  while (dbus_connection_dispatch(c_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  if (!open || !dbus_connection_get_is_connected(c_)) failAll();
  return open;
}

bool DBusBatch::answered(uint32_t serial) const {
  auto it = slots_.find(serial);
  return it == slots_.end() || it->second.done;
}

DBusMessage* DBusBatch::take(uint32_t serial, std::string* error) {
  auto it = slots_.find(serial);
  DBusMessage* m = it == slots_.end() ? nullptr : it->second.reply;
  if (it != slots_.end()) slots_.erase(it);
  if (!m) *error = DBUS_ERROR_NO_REPLY;
  return m;
}

void DBusBatch::forget(uint32_t serial) {
  auto it = slots_.find(serial);
  if (it == slots_.end()) return;
  if (it->second.reply) dbus_message_unref(it->second.reply);
  slots_.erase(it);
}

void DBusBatch::failAll() {
  for (auto& [serial, slot] : slots_) slot.done = true;
}

DBusHandlerResult DBusBatch::keepReply(DBusConnection*, DBusMessage* m, void* self) {
  const int type = dbus_message_get_type(m);
  if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) {
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  const uint32_t serial = dbus_message_get_reply_serial(m);
  if (serial < kFirstSerial) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  auto* batch = static_cast<DBusBatch*>(self);
  auto it = batch->slots_.find(serial);
  // An answer to a call given up on is dropped here.
  if (it != batch->slots_.end() && !it->second.done) {
    it->second.reply = dbus_message_ref(m);
    it->second.done = true;
  }
  return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace tamsel::linuxdesk
