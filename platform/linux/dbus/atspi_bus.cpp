// AtspiBus: connecting (session bus, accessibility bus, own sockets), sending, pumping, signals; CallBudget.
#include "platform/linux/dbus/atspi_bus.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/linux/dbus/batch.h"

namespace tamsel::linuxdesk {
namespace {

constexpr int kConnectTimeoutMs = 1000;

}  // namespace

CallBudget::CallBudget(int timeoutMs) : saved_(AtspiBus::instance().waitLimit_) {
  AtspiBus::instance().waitLimit_ = std::min(saved_, monotonicSeconds() + timeoutMs / 1000.0);
}

CallBudget::~CallBudget() { AtspiBus::instance().waitLimit_ = saved_; }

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

namespace {

bool sessionAddressNamed() {
  const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return a && *a;
}

// The session bus named in the environment, else the user bus at its
// standard place, where a socket is there.
std::optional<std::string> sessionAddress() {
  if (sessionAddressNamed()) return std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  const std::string path = std::string(runtime) + "/bus";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // The path goes into a D-Bus address: escape what the address syntax reserves.
  char* escaped = dbus_address_escape_value(path.c_str());
  if (!escaped) return std::nullopt;
  std::string address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

}  // namespace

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
  auto address = sessionAddress();
  if (!address) return false;
  DBusError err;
  dbus_error_init(&err);
  session_ = dbus_connection_open_private(address->c_str(), &err);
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
  auto askSession = [&]() -> std::optional<std::string> {
    Reply r = sessionCall(Call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), kConnectTimeoutMs);
    auto a = replyString(r);
    if (a && a->empty()) a.reset();
    return a;
  };
  const bool named = sessionAddressNamed();
  if (named) {
    if (auto a = askSession()) return a;
  }
  if (addressSource_) {
    if (auto a = addressSource_(); a && !a->empty()) return a;
  }
  if (!named) return askSession();
  return std::nullopt;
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
  if (!call.valid()) return PendingCall(nullptr, DBUS_ERROR_INVALID_ARGS);
  if (!ensureConnected()) return PendingCall(nullptr, DBUS_ERROR_DISCONNECTED);
  DBusConnection* via = a11y_;
  if (DBusConnection* d = directConnection(call.destination())) via = d;
  // A connection known closed refuses at once, as libdbus does.
  if (!dbus_connection_get_is_connected(via)) return PendingCall(nullptr, DBUS_ERROR_DISCONNECTED);
  if (busStats().onSend) busStats().onSend(call, via != a11y_);
  const uint32_t serial = DBusBatch::of(via).queue(call);
  if (!serial) {
    return PendingCall(nullptr,
                       dbus_connection_get_is_connected(via) ? DBUS_ERROR_NO_MEMORY : DBUS_ERROR_DISCONNECTED);
  }
  busStats().sent++;
  return PendingCall(via, serial, timeoutMs < 1 ? 1 : timeoutMs);
}

PendingCall AtspiBus::sendThroughDaemon(Call&& call, int timeoutMs) {
  if (!call.valid()) return PendingCall(nullptr, DBUS_ERROR_INVALID_ARGS);
  if (!ensureConnected() || !dbus_connection_get_is_connected(a11y_)) {
    return PendingCall(nullptr, DBUS_ERROR_DISCONNECTED);
  }
  if (busStats().onSend) busStats().onSend(call, false);
  const uint32_t serial = DBusBatch::of(a11y_).queue(call);
  if (!serial) {
    return PendingCall(nullptr,
                       dbus_connection_get_is_connected(a11y_) ? DBUS_ERROR_NO_MEMORY : DBUS_ERROR_DISCONNECTED);
  }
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
  if (!m) return Reply::error(DBUS_ERROR_INVALID_ARGS);
  if (!connectSession()) {
    dbus_message_unref(m);
    return Reply::error(DBUS_ERROR_DISCONNECTED);
  }
  DBusPendingCall* pending = nullptr;
  bool sent = dbus_connection_send_with_reply(session_, m, &pending, timeoutMs);
  dbus_message_unref(m);
  if (!sent || !pending) return Reply::error(DBUS_ERROR_DISCONNECTED);
  Reply r = PendingCall(pending, "").wait();
  while (dbus_connection_dispatch(session_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  return r;
}

void AtspiBus::pump() {
  if (!a11y_) return;
  // Pumped between any two reads: a few connections are held on the stack.
  constexpr size_t kOnStack = 8;
  const size_t count = 1 + direct_.size();
  DBusConnection* stackConnections[kOnStack];
  pollfd stackFds[kOnStack];
  std::vector<DBusConnection*> heapConnections;
  std::vector<pollfd> heapFds;
  if (count > kOnStack) {
    heapConnections.resize(count);
    heapFds.resize(count);
  }
  DBusConnection** connections = count > kOnStack ? heapConnections.data() : stackConnections;
  pollfd* fds = count > kOnStack ? heapFds.data() : stackFds;
  // Referenced: a signal handler may drop connections while we read.
  size_t n = 0;
  connections[n++] = dbus_connection_ref(a11y_);
  for (auto& [name, c] : direct_) {
    if (c) connections[n++] = dbus_connection_ref(c);
  }
  // Mostly nothing has arrived: one poll of every socket says which are
  // worth a read, where a read of each would poll each.
  const double now = monotonicSeconds();
  for (size_t i = 0; i < n; ++i) {
    DBusConnection* c = connections[i];
    // Nothing queued needs no flush (nor its check of the connection).
    if (DBusBatch& batch = DBusBatch::of(c); batch.queued()) batch.flush(now);
    int fd = -1;
    const bool idle = dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_COMPLETE &&
                      !dbus_connection_has_messages_to_send(c) && dbus_connection_get_socket(c, &fd);
    fds[i] = pollfd{idle ? fd : -1, POLLIN, 0};
  }
  busStats().polls++;
  poll(fds, n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (fds[i].fd < 0 || fds[i].revents != 0) readAndDispatch(connections[i], 0);
  }
  for (size_t i = 0; i < n; ++i) dbus_connection_unref(connections[i]);
}

std::optional<int32_t> AtspiBus::unixProcessId(const std::string& busName, int timeoutMs) {
  Call c("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID");
  c.str(busName);
  auto pid = replyU32(call(std::move(c), timeoutMs));
  if (!pid) return std::nullopt;
  return static_cast<int32_t>(*pid);
}

}  // namespace tamsel::linuxdesk
