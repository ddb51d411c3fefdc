#include "platform/linux/dbus/atspi_bus.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/dbus/batch.h"

namespace tamsel::linuxdesk {
namespace {

constexpr char kErrDisconnected[] = "org.freedesktop.DBus.Error.Disconnected";
constexpr char kErrNoMemory[] = "org.freedesktop.DBus.Error.NoMemory";
constexpr int kConnectTimeoutMs = 1000;

// A{ss} at the iterator: string pairs; entries of another shape are skipped.
std::map<std::string, std::string> readStringDict(DBusMessageIter* array) {
  std::map<std::string, std::string> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(array, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter e;
    dbus_message_iter_recurse(&a, &e);
    const char* k = nullptr;
    const char* v = nullptr;
    if (dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&e, &k);
    if (dbus_message_iter_next(&e) && dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_STRING) {
      dbus_message_iter_get_basic(&e, &v);
    }
    if (k && v) out[k] = v;
    dbus_message_iter_next(&a);
  }
  return out;
}

void readVariant(DBusMessageIter* it, PropValue* out) {
  DBusMessageIter v;
  dbus_message_iter_recurse(it, &v);
  switch (dbus_message_iter_get_arg_type(&v)) {
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH: {
      const char* s = nullptr;
      dbus_message_iter_get_basic(&v, &s);
      out->s = s ? s : "";
      break;
    }
    case DBUS_TYPE_DOUBLE: {
      double d = 0;
      dbus_message_iter_get_basic(&v, &d);
      out->d = d;
      break;
    }
    case DBUS_TYPE_INT32: {
      int32_t i = 0;
      dbus_message_iter_get_basic(&v, &i);
      out->i = i;
      out->d = i;
      break;
    }
    case DBUS_TYPE_UINT32: {
      uint32_t i = 0;
      dbus_message_iter_get_basic(&v, &i);
      out->i = i;
      out->d = i;
      break;
    }
    case DBUS_TYPE_BOOLEAN: {
      dbus_bool_t b = 0;
      dbus_message_iter_get_basic(&v, &b);
      out->b = b != 0;
      break;
    }
    case DBUS_TYPE_STRUCT: {
      ObjectRef ref;
      if (readObjectRef(&v, &ref)) out->ref = ref;
      break;
    }
    case DBUS_TYPE_ARRAY: {
      if (dbus_message_iter_get_element_type(&v) != DBUS_TYPE_DICT_ENTRY) break;
      out->map = readStringDict(&v);
      break;
    }
    default:
      break;
  }
}

bool firstArg(const Reply& r, int type, DBusMessageIter* it) {
  if (!r.ok()) return false;
  if (!dbus_message_iter_init(r.message(), it)) return false;
  return dbus_message_iter_get_arg_type(it) == type;
}

}  // namespace

BusStats& busStats() {
  static BusStats stats;
  return stats;
}

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// ---- Reply ----

Reply::Reply(DBusMessage* message) : msg_(message) {
  if (!msg_) {
    error_ = kErrNoMemory;
  } else if (dbus_message_get_type(msg_) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = dbus_message_get_error_name(msg_);
    error_ = name ? name : "org.freedesktop.DBus.Error.Failed";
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

// ---- PendingCall ----

PendingCall::PendingCall(DBusPendingCall* pending, std::string sendError, DBusConnection* via, int timeoutMs)
    : pending_(pending),
      sendError_(std::move(sendError)),
      via_(via ? dbus_connection_ref(via) : nullptr),
      deadline_(monotonicSeconds() + timeoutMs / 1000.0) {}

PendingCall::PendingCall(DBusConnection* via, uint32_t serial, int timeoutMs)
    : serial_(serial), via_(dbus_connection_ref(via)), deadline_(monotonicSeconds() + timeoutMs / 1000.0) {}

PendingCall::PendingCall(PendingCall&& other) noexcept
    : pending_(std::exchange(other.pending_, nullptr)),
      serial_(std::exchange(other.serial_, 0)),
      sendError_(std::move(other.sendError_)),
      via_(std::exchange(other.via_, nullptr)),
      deadline_(other.deadline_) {}

PendingCall& PendingCall::operator=(PendingCall&& other) noexcept {
  if (this != &other) {
    release();
    pending_ = std::exchange(other.pending_, nullptr);
    serial_ = std::exchange(other.serial_, 0);
    sendError_ = std::move(other.sendError_);
    via_ = std::exchange(other.via_, nullptr);
    deadline_ = other.deadline_;
  }
  return *this;
}

PendingCall::~PendingCall() { release(); }

void PendingCall::release() {
  if (pending_) {
    dbus_pending_call_cancel(pending_);
    dbus_pending_call_unref(pending_);
    pending_ = nullptr;
  }
  if (serial_) DBusBatch::of(via_).forget(std::exchange(serial_, 0));
  if (via_) dbus_connection_unref(std::exchange(via_, nullptr));
}

bool PendingCall::done() const {
  if (serial_) {
    // Nothing answers a call still in our buffer.
    DBusBatch& batch = DBusBatch::of(via_);
    batch.flush(monotonicSeconds());
    return batch.answered(serial_);
  }
  if (!pending_) return true;
  return dbus_pending_call_get_completed(pending_) != 0;
}

Reply PendingCall::waitBatched(int boundMs) {
  DBusBatch& batch = DBusBatch::of(via_);
  if (!batch.answered(serial_)) {
    const double start = monotonicSeconds();
    double until = std::min(deadline_, AtspiBus::instance().waitLimit());
    if (boundMs >= 0) until = std::min(until, start + boundMs / 1000.0);
    for (double now = start; !batch.answered(serial_) && now < until; now = monotonicSeconds()) {
      const int ms = static_cast<int>((until - now) * 1000.0) + 1;
      if (!AtspiBus::readAndDispatch(via_, ms)) break;
    }
    // An answer already there is no time-out, even with the budget spent.
    if (!batch.answered(serial_)) AtspiBus::readAndDispatch(via_, 0);
    busStats().blockingWaits++;
    busStats().waitSeconds += monotonicSeconds() - start;
    if (!batch.answered(serial_)) {
      batch.forget(std::exchange(serial_, 0));
      busStats().timeouts++;
      return Reply::error(DBUS_ERROR_NO_REPLY);
    }
  }
  std::string error;
  DBusMessage* m = batch.take(std::exchange(serial_, 0), &error);
  // A closed connection's calls fail as libdbus fails its own: no reply.
  if (!m) {
    busStats().timeouts++;
    return Reply::error(error);
  }
  if (dbus_message_is_error(m, DBUS_ERROR_NO_REPLY)) busStats().timeouts++;
  return Reply(m);
}

Reply PendingCall::wait(int boundMs) {
  if (serial_) return waitBatched(boundMs);
  if (!pending_) return Reply::error(sendError_.empty() ? kErrDisconnected : sendError_);
  if (!dbus_pending_call_get_completed(pending_)) {
    const double start = monotonicSeconds();
    if (via_) {
      // libdbus's own blocking wait would start the call's time-out afresh
      // when the call was sent long ago: read until its deadline instead.
      double until = std::min(deadline_, AtspiBus::instance().waitLimit());
      if (boundMs >= 0) until = std::min(until, start + boundMs / 1000.0);
      for (double now = start; !dbus_pending_call_get_completed(pending_) && now < until;
           now = monotonicSeconds()) {
        const int ms = static_cast<int>((until - now) * 1000.0) + 1;
        if (!AtspiBus::readAndDispatch(via_, ms)) break;
      }
      // An answer already there is no time-out, even with the budget spent.
      if (!dbus_pending_call_get_completed(pending_)) AtspiBus::readAndDispatch(via_, 0);
      // A closed connection completes its calls with its own error at once.
      if (!dbus_pending_call_get_completed(pending_) && !dbus_connection_get_is_connected(via_)) {
        dbus_pending_call_block(pending_);
      }
    } else {
      dbus_pending_call_block(pending_);
    }
    busStats().blockingWaits++;
    busStats().waitSeconds += monotonicSeconds() - start;
    if (!dbus_pending_call_get_completed(pending_)) {
      dbus_pending_call_cancel(pending_);
      dbus_pending_call_unref(pending_);
      pending_ = nullptr;
      busStats().timeouts++;
      return Reply::error("org.freedesktop.DBus.Error.NoReply");
    }
  }
  return take();
}

Reply PendingCall::take() {
  DBusMessage* m = dbus_pending_call_steal_reply(pending_);
  dbus_pending_call_unref(pending_);
  pending_ = nullptr;
  if (!m || dbus_message_is_error(m, DBUS_ERROR_NO_REPLY)) busStats().timeouts++;
  if (!m) return Reply::error("org.freedesktop.DBus.Error.NoReply");
  return Reply(m);
}

CallBudget::CallBudget(int timeoutMs) : saved_(AtspiBus::instance().waitLimit_) {
  AtspiBus::instance().waitLimit_ = std::min(saved_, monotonicSeconds() + timeoutMs / 1000.0);
}

CallBudget::~CallBudget() { AtspiBus::instance().waitLimit_ = saved_; }

// ---- Call ----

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

DBusMessage* Call::release() { return std::exchange(msg_, nullptr); }

// ---- AtspiBus ----

bool AtspiBus::readAndDispatch(DBusConnection* c, int ms) {
  const bool open = DBusBatch::of(c).readAndDispatch(ms);
  instance().deliverSignals();
  return open;
}

void AtspiBus::setSignalHandler(SignalHandler h) {
  signalHandler_ = std::move(h);
  ++signalHandlerSerial_;
  if (!signalHandler_) dropSignals();
}

void AtspiBus::watchSignals(DBusConnection* c) {
  dbus_connection_add_filter(c, &AtspiBus::keepSignal, this, nullptr);
}

DBusHandlerResult AtspiBus::keepSignal(DBusConnection*, DBusMessage* m, void* self) {
  auto* bus = static_cast<AtspiBus*>(self);
  if (!bus->signalHandler_ || dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_SIGNAL) {
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  // Kept for later: a handler calling the bus from inside libdbus's dispatch
  // would dispatch again on the same connection, which libdbus forbids.
  bus->signals_.push_back(dbus_message_ref(m));
  return DBUS_HANDLER_RESULT_HANDLED;
}

void AtspiBus::deliverSignals() {
  // A handler that reads the bus lands here again: the outer loop goes on.
  if (delivering_) return;
  delivering_ = true;
  while (!signals_.empty() && signalHandler_) {
    DBusMessage* m = signals_.front();
    signals_.pop_front();
    // A copy: the handler may replace itself.
    SignalHandler h = signalHandler_;
    h(m);
    dbus_message_unref(m);
  }
  delivering_ = false;
}

void AtspiBus::dropSignals() {
  for (DBusMessage* m : signals_) dbus_message_unref(m);
  signals_.clear();
}

bool AtspiBus::addMatch(const std::string& rule) {
  // libdbus aborts on a string that is not UTF-8.
  if (!dbus_validate_utf8(rule.c_str(), nullptr) || !ensureConnected()) return false;
  // libdbus writes this one itself, which it may not do into the middle of
  // one of our messages.
  DBusBatch& batch = DBusBatch::of(a11y_);
  batch.flush(monotonicSeconds() + kConnectTimeoutMs / 1000.0);
  if (batch.halfWritten()) return false;
  DBusError err;
  dbus_error_init(&err);
  dbus_bus_add_match(a11y_, rule.c_str(), &err);
  const bool ok = !dbus_error_is_set(&err);
  dbus_error_free(&err);
  return ok;
}

AtspiBus& AtspiBus::instance() {
  static AtspiBus bus;
  return bus;
}

bool AtspiBus::connectSession() {
  if (session_) {
    if (dbus_connection_get_is_connected(session_)) return true;
    dbus_connection_close(session_);
    dbus_connection_unref(session_);
    session_ = nullptr;
  }
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  DBusError err;
  dbus_error_init(&err);
  session_ = dbus_connection_open_private(address, &err);
  if (!session_) {
    dbus_error_free(&err);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(session_, FALSE);
  if (!dbus_bus_register(session_, &err)) {
    dbus_error_free(&err);
    dbus_connection_close(session_);
    dbus_connection_unref(session_);
    session_ = nullptr;
    return false;
  }
  return true;
}

std::optional<std::string> AtspiBus::busAddress() {
  Reply r = sessionCall(Call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), kConnectTimeoutMs);
  return replyString(r);
}

bool AtspiBus::ensureConnected() {
  if (a11y_ && dbus_connection_get_is_connected(a11y_)) return true;
  if (a11y_) disconnect();
  double now = monotonicSeconds();
  if (now - lastAttempt_ < 1.0) return false;
  lastAttempt_ = now;
  auto address = busAddress();
  if (!address || address->empty()) return false;
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address->c_str(), &err);
  if (!c) {
    dbus_error_free(&err);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  if (!dbus_bus_register(c, &err)) {
    dbus_error_free(&err);
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return false;
  }
  a11y_ = c;
  watchSignals(c);
  return true;
}

DBusConnection* AtspiBus::directConnection(const std::string& busName) {
  if (busName.empty() || busName[0] != ':' || !ownSocketAllowed_.count(busName)) return nullptr;
  auto it = direct_.find(busName);
  if (it != direct_.end()) {
    if (!it->second || dbus_connection_get_is_connected(it->second)) return it->second;
    // The application went away: later calls go through the bus, which
    // answers that the name is unknown.
    dbus_connection_close(it->second);
    dbus_connection_unref(it->second);
    it->second = nullptr;
    gone_.insert(busName);
    return nullptr;
  }
  direct_[busName] = nullptr;
  DBusMessage* m = Call(busName, kRootPath, kIfaceApplication, "GetApplicationBusAddress").release();
  if (!m) return nullptr;
  const uint32_t serial = DBusBatch::of(a11y_).queue(m);
  dbus_message_unref(m);
  if (!serial) return nullptr;
  auto address = replyString(PendingCall(a11y_, serial, kConnectTimeoutMs).wait());
  if (!address || address->empty()) return nullptr;
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address->c_str(), &err);
  if (!c) {
    dbus_error_free(&err);
    return nullptr;
  }
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  watchSignals(c);
  direct_[busName] = c;
  return c;
}

bool AtspiBus::vanished(const std::string& busName) {
  if (gone_.count(busName)) return true;
  auto it = direct_.find(busName);
  if (it == direct_.end() || !it->second) return false;
  // Dispatched as read: a reply left in the queue is one no wait sees.
  DBusConnection* c = dbus_connection_ref(it->second);
  readAndDispatch(c, 0);
  const bool open = dbus_connection_get_is_connected(c);
  dbus_connection_unref(c);
  // A signal handler may have dropped the connection meanwhile: that is no quit.
  it = direct_.find(busName);
  if (open || it == direct_.end() || it->second != c) return false;
  gone_.insert(busName);
  return true;
}

void AtspiBus::disconnect() {
  for (auto& [name, c] : direct_) {
    if (c) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
  }
  direct_.clear();
  gone_.clear();
  ownSocketAllowed_.clear();
  for (DBusConnection** c : {&a11y_, &session_}) {
    if (*c) {
      dbus_connection_close(*c);
      dbus_connection_unref(*c);
      *c = nullptr;
    }
  }
  lastAttempt_ = -1e9;
  dropSignals();
}

PendingCall AtspiBus::send(Call&& call, int timeoutMs) {
  DBusMessage* m = call.release();
  if (!m) return PendingCall(nullptr, "org.freedesktop.DBus.Error.InvalidArgs");
  if (!ensureConnected()) {
    dbus_message_unref(m);
    return PendingCall(nullptr, kErrDisconnected);
  }
  DBusConnection* via = a11y_;
  if (const char* dest = dbus_message_get_destination(m)) {
    if (DBusConnection* d = directConnection(dest)) via = d;
  }
  // A connection known closed refuses at once, as libdbus does.
  if (!dbus_connection_get_is_connected(via)) {
    dbus_message_unref(m);
    return PendingCall(nullptr, kErrDisconnected);
  }
  const uint32_t serial = DBusBatch::of(via).queue(m);
  dbus_message_unref(m);
  if (!serial) return PendingCall(nullptr, dbus_connection_get_is_connected(via) ? kErrNoMemory : kErrDisconnected);
  busStats().sent++;
  return PendingCall(via, serial, timeoutMs < 1 ? 1 : timeoutMs);
}

PendingCall AtspiBus::sendThroughDaemon(Call&& call, int timeoutMs) {
  DBusMessage* m = call.release();
  if (!m) return PendingCall(nullptr, "org.freedesktop.DBus.Error.InvalidArgs");
  if (!ensureConnected() || !dbus_connection_get_is_connected(a11y_)) {
    dbus_message_unref(m);
    return PendingCall(nullptr, kErrDisconnected);
  }
  const uint32_t serial = DBusBatch::of(a11y_).queue(m);
  dbus_message_unref(m);
  if (!serial) return PendingCall(nullptr, dbus_connection_get_is_connected(a11y_) ? kErrNoMemory : kErrDisconnected);
  busStats().sent++;
  return PendingCall(a11y_, serial, timeoutMs < 1 ? 1 : timeoutMs);
}

Reply AtspiBus::call(Call&& c, int timeoutMs) {
  PendingCall p = send(std::move(c), timeoutMs);
  Reply r = p.wait();
  pump();
  return r;
}

Reply AtspiBus::sessionCall(Call&& call, int timeoutMs) {
  DBusMessage* m = call.release();
  if (!m) return Reply::error("org.freedesktop.DBus.Error.InvalidArgs");
  if (!connectSession()) {
    dbus_message_unref(m);
    return Reply::error(kErrDisconnected);
  }
  DBusPendingCall* pending = nullptr;
  bool sent = dbus_connection_send_with_reply(session_, m, &pending, timeoutMs);
  dbus_message_unref(m);
  if (!sent || !pending) return Reply::error(kErrDisconnected);
  Reply r = PendingCall(pending, "").wait();
  while (dbus_connection_dispatch(session_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  return r;
}

void AtspiBus::pump() {
  if (!a11y_) return;
  // Referenced: a signal handler may drop connections while we read.
  std::vector<DBusConnection*> connections{dbus_connection_ref(a11y_)};
  for (auto& [name, c] : direct_) {
    if (c) connections.push_back(dbus_connection_ref(c));
  }
  // Mostly nothing has arrived: one poll of every socket says which are
  // worth a read, where a read of each would poll each.
  std::vector<pollfd> fds(connections.size());
  for (size_t i = 0; i < connections.size(); ++i) {
    DBusConnection* c = connections[i];
    DBusBatch::of(c).flush(monotonicSeconds());
    int fd = -1;
    const bool idle = dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_COMPLETE &&
                      !dbus_connection_has_messages_to_send(c) && dbus_connection_get_socket(c, &fd);
    fds[i] = pollfd{idle ? fd : -1, POLLIN, 0};
  }
  busStats().polls++;
  poll(fds.data(), fds.size(), 0);
  for (size_t i = 0; i < connections.size(); ++i) {
    if (fds[i].fd < 0 || fds[i].revents != 0) readAndDispatch(connections[i], 0);
  }
  for (DBusConnection* c : connections) dbus_connection_unref(c);
}

std::optional<int32_t> AtspiBus::unixProcessId(const std::string& busName, int timeoutMs) {
  Call c("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID");
  c.str(busName);
  auto pid = replyU32(call(std::move(c), timeoutMs));
  if (!pid) return std::nullopt;
  return static_cast<int32_t>(*pid);
}

// ---- reading replies ----

bool readObjectRef(DBusMessageIter* it, ObjectRef* out) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRUCT) return false;
  DBusMessageIter s;
  dbus_message_iter_recurse(it, &s);
  const char* bus = nullptr;
  const char* path = nullptr;
  if (dbus_message_iter_get_arg_type(&s) != DBUS_TYPE_STRING) return false;
  dbus_message_iter_get_basic(&s, &bus);
  if (!dbus_message_iter_next(&s) || dbus_message_iter_get_arg_type(&s) != DBUS_TYPE_OBJECT_PATH) return false;
  dbus_message_iter_get_basic(&s, &path);
  out->bus = bus ? bus : "";
  out->path = path ? path : "";
  return true;
}

std::optional<ObjectRef> replyObjectRef(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_STRUCT, &it)) return std::nullopt;
  ObjectRef ref;
  if (!readObjectRef(&it, &ref)) return std::nullopt;
  return ref;
}

std::optional<std::vector<ObjectRef>> replyObjectRefs(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  std::vector<ObjectRef> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
    ObjectRef ref;
    if (!readObjectRef(&a, &ref)) return std::nullopt;
    out.push_back(std::move(ref));
    dbus_message_iter_next(&a);
  }
  return out;
}

namespace {
// The first argument of a reply as one basic D-Bus value of the given type.
template <typename Wire>
std::optional<Wire> replyBasic(const Reply& r, int type) {
  DBusMessageIter it;
  if (!firstArg(r, type, &it)) return std::nullopt;
  Wire v{};
  dbus_message_iter_get_basic(&it, &v);
  return v;
}
}  // namespace

std::optional<uint32_t> replyU32(const Reply& r) { return replyBasic<uint32_t>(r, DBUS_TYPE_UINT32); }

std::optional<int32_t> replyI32(const Reply& r) { return replyBasic<int32_t>(r, DBUS_TYPE_INT32); }

std::optional<bool> replyBool(const Reply& r) {
  auto v = replyBasic<dbus_bool_t>(r, DBUS_TYPE_BOOLEAN);
  if (!v) return std::nullopt;
  return *v != 0;
}

std::optional<std::string> replyString(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_STRING, &it)) return std::nullopt;
  const char* s = nullptr;
  dbus_message_iter_get_basic(&it, &s);
  return std::string(s ? s : "");
}

std::optional<std::vector<std::string>> replyStrings(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  std::vector<std::string> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRING) {
    const char* s = nullptr;
    dbus_message_iter_get_basic(&a, &s);
    out.emplace_back(s ? s : "");
    dbus_message_iter_next(&a);
  }
  return out;
}

std::optional<uint64_t> replyStates(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  uint64_t out = 0;
  int word = 0;
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_UINT32 && word < 2) {
    uint32_t v = 0;
    dbus_message_iter_get_basic(&a, &v);
    out |= static_cast<uint64_t>(v) << (32 * word);
    ++word;
    dbus_message_iter_next(&a);
  }
  return out;
}

std::optional<std::vector<int32_t>> replyInts(const Reply& r) {
  DBusMessageIter it;
  if (!r.ok() || !dbus_message_iter_init(r.message(), &it)) return std::nullopt;
  DBusMessageIter inner;
  DBusMessageIter* cur = &it;
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
    dbus_message_iter_recurse(&it, &inner);
    cur = &inner;
  }
  std::vector<int32_t> out;
  while (dbus_message_iter_get_arg_type(cur) == DBUS_TYPE_INT32) {
    int32_t v = 0;
    dbus_message_iter_get_basic(cur, &v);
    out.push_back(v);
    if (!dbus_message_iter_next(cur)) break;
  }
  return out;
}

std::optional<std::vector<std::vector<std::string>>> replyStringTriples(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  std::vector<std::vector<std::string>> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
    DBusMessageIter s;
    dbus_message_iter_recurse(&a, &s);
    std::vector<std::string> entry;
    while (dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_STRING) {
      const char* str = nullptr;
      dbus_message_iter_get_basic(&s, &str);
      entry.emplace_back(str ? str : "");
      if (!dbus_message_iter_next(&s)) break;
    }
    out.push_back(std::move(entry));
    dbus_message_iter_next(&a);
  }
  return out;
}

std::optional<std::map<std::string, std::string>> replyStringMap(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  return readStringDict(&it);
}

std::optional<std::map<std::string, PropValue>> replyProperties(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_ARRAY, &it)) return std::nullopt;
  std::map<std::string, PropValue> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter e;
    dbus_message_iter_recurse(&a, &e);
    const char* k = nullptr;
    if (dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&e, &k);
    if (k && dbus_message_iter_next(&e) && dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_VARIANT) {
      readVariant(&e, &out[k]);
    }
    dbus_message_iter_next(&a);
  }
  return out;
}

std::optional<PropValue> replyVariant(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, DBUS_TYPE_VARIANT, &it)) return std::nullopt;
  PropValue v;
  readVariant(&it, &v);
  return v;
}

}  // namespace tamsel::linuxdesk
