// DBusBatch: queueing, writing whole messages in few sendmsg calls, and keeping the replies by serial.
#include "platform/linux/dbus/batch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/dbus/bus_stats.h"
#include "platform/linux/dbus/monotonic_clock.h"

namespace tamsel::linuxdesk {
namespace {

// libdbus counts its own serials up from 1; ours start where it would need
// two billion messages to reach, so a reply is never taken for the other's.
constexpr uint32_t kFirstSerial = 0x80000000u;
// Past this many queued bytes the batch goes out without waiting for a
// reader: the peer starts on the first calls while later ones are built.
constexpr size_t kBatchBytes = 64 * 1024;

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
    ends_.push_back(out_.size());
  }
  slots_.emplace(serial, Slot{});
  if (out_.size() >= kBatchBytes) flush(monotonicSeconds());
  return serial;
}

uint32_t DBusBatch::queue(Call& call) {
  if (viaLibdbus_) {
    DBusMessage* m = call.release();
    if (!m) return 0;
    const uint32_t serial = queue(m);
    dbus_message_unref(m);
    return serial;
  }
  if (!call.valid() || !dbus_connection_get_is_connected(c_)) return 0;
  const uint32_t serial = nextSerial();
  if (!call.marshalTo(out_, serial)) return 0;
  ends_.push_back(out_.size());
  slots_.emplace(serial, Slot{});
  if (out_.size() >= kBatchBytes) flush(monotonicSeconds());
  return serial;
}

bool DBusBatch::flush(double until) {
  if (out_.empty()) return dbus_connection_get_is_connected(c_);
  // libdbus's queued messages go first: our bytes must never split one.
  // (Half of ours out means none of libdbus's were queued since.)
  while (written_ == 0 && dbus_connection_has_messages_to_send(c_) && dbus_connection_get_is_connected(c_)) {
    const double left = until - monotonicSeconds();
    if (left <= 0) return true;
    busStats().reads++;
    dbus_connection_read_write(c_, static_cast<int>(left * 1000.0) + 1);
  }
  int fd = -1;
  if (!dbus_connection_get_is_connected(c_) || !dbus_connection_get_socket(c_, &fd) ||
      !writeQueued(fd, until)) {
    out_.clear();
    ends_.clear();
    written_ = 0;
    dbus_connection_close(c_);
    failAll();
    return false;
  }
  return true;
}

bool DBusBatch::writeQueued(int fd, double until) {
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
      // A peer that reads nothing costs its calls their time-outs, not the
      // connection: what it did not take waits for a later flush.
      const double left = until - monotonicSeconds();
      if (left <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      busStats().polls++;
      poll(&p, 1, static_cast<int>(left * 1000.0) + 1);
      continue;
    }
    return false;
  }
  // Drops the messages that went out whole.
  const auto whole = std::upper_bound(ends_.begin(), ends_.end(), written_);
  const size_t cut = whole == ends_.begin() ? 0 : *(whole - 1);
  busStats().messages += whole - ends_.begin();
  ends_.erase(ends_.begin(), whole);
  for (size_t& e : ends_) e -= cut;
  out_.erase(0, cut);
  written_ -= cut;
  return true;
}

bool DBusBatch::readAndDispatch(int ms) {
  const double until = monotonicSeconds() + ms / 1000.0;
  flush(until);
  if (halfWritten()) {
    // Dispatching may make libdbus answer a call to us, writing into the
    // middle of our message: only a closed socket is looked for.
    const bool open = dbus_connection_has_messages_to_send(c_) || dbus_connection_read_write(c_, 0);
    busStats().reads++;
    if (!open || !dbus_connection_get_is_connected(c_)) failAll();
    return open;
  }
  ms = std::max(0, static_cast<int>((until - monotonicSeconds()) * 1000.0));
  // libdbus blocks on the socket even when replies were already read into the
  // queue (by a blocking wait or an earlier read); such a reply would wait out
  // the whole time-out and the calls after it would find their budget spent.
  if (dbus_connection_get_dispatch_status(c_) == DBUS_DISPATCH_DATA_REMAINS) ms = 0;
  busStats().reads++;
  const bool open = dbus_connection_read_write(c_, ms);
  dispatchAll();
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

void DBusBatch::dispatchAll() {
  // Our answers are taken off the queue as they stand; only the rest
  // (signals, answers to libdbus's own calls) pays for a whole dispatch.
  while (DBusMessage* m = dbus_connection_borrow_message(c_)) {
    if (!ours(m)) {
      dbus_connection_return_message(c_, m);
      if (dbus_connection_dispatch(c_) != DBUS_DISPATCH_DATA_REMAINS) return;
      continue;
    }
    dbus_connection_steal_borrowed_message(c_, m);
    keep(m);
    dbus_message_unref(m);
  }
}

bool DBusBatch::ours(DBusMessage* m) {
  const int type = dbus_message_get_type(m);
  if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) return false;
  return dbus_message_get_reply_serial(m) >= kFirstSerial;
}

void DBusBatch::keep(DBusMessage* m) {
  auto it = slots_.find(dbus_message_get_reply_serial(m));
  // An answer to a call given up on is dropped here.
  if (it != slots_.end() && !it->second.done) {
    it->second.reply = dbus_message_ref(m);
    it->second.done = true;
  }
}

DBusHandlerResult DBusBatch::keepReply(DBusConnection*, DBusMessage* m, void* self) {
  if (!ours(m)) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  static_cast<DBusBatch*>(self)->keep(m);
  return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace tamsel::linuxdesk
