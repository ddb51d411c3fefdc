#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tamsel::linuxdesk {

inline constexpr char kNullPath[] = "/org/a11y/atspi/null";
inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kRegistryBus[] = "org.a11y.atspi.Registry";

inline constexpr char kIfaceAccessible[] = "org.a11y.atspi.Accessible";
inline constexpr char kIfaceComponent[] = "org.a11y.atspi.Component";
inline constexpr char kIfaceAction[] = "org.a11y.atspi.Action";
inline constexpr char kIfaceText[] = "org.a11y.atspi.Text";
inline constexpr char kIfaceEditableText[] = "org.a11y.atspi.EditableText";
inline constexpr char kIfaceValue[] = "org.a11y.atspi.Value";
inline constexpr char kIfaceSelection[] = "org.a11y.atspi.Selection";
inline constexpr char kIfaceCollection[] = "org.a11y.atspi.Collection";
inline constexpr char kIfaceDocument[] = "org.a11y.atspi.Document";
inline constexpr char kIfaceHyperlink[] = "org.a11y.atspi.Hyperlink";
inline constexpr char kIfaceApplication[] = "org.a11y.atspi.Application";
inline constexpr char kIfaceCache[] = "org.a11y.atspi.Cache";
inline constexpr char kIfaceProperties[] = "org.freedesktop.DBus.Properties";

/// One object on the accessibility bus: the unique name of its application's
/// connection and its object path.
struct ObjectRef {
  std::string bus;
  std::string path;
  /// True for the empty reference and AT-SPI's null object.
  bool isNull() const { return bus.empty() || path.empty() || path == kNullPath; }
  bool operator==(const ObjectRef&) const = default;
};

/// One string naming an object across applications, for maps keyed by object.
inline std::string keyOf(const ObjectRef& o) { return o.bus + '\n' + o.path; }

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

/// A call on the wire whose answer has not been collected yet.
class PendingCall {
 public:
  PendingCall() = default;
  /// `via` (referenced while pending) and `timeoutMs` let a wait end early.
  PendingCall(DBusPendingCall* pending, std::string sendError, DBusConnection* via = nullptr, int timeoutMs = 0);
  /// A call queued on the connection's batch under `serial`.
  PendingCall(DBusConnection* via, uint32_t serial, int timeoutMs);
  PendingCall(PendingCall&& other) noexcept;
  PendingCall& operator=(PendingCall&& other) noexcept;
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall();

  bool valid() const { return pending_ != nullptr || serial_ != 0 || !sendError_.empty(); }
  /// Whether the answer (or the time-out) has arrived.
  bool done() const;
  /// Blocks until the answer arrives or the call's own time-out passes;
  /// with `boundMs` at or above 0, waits at most that long (a read sent
  /// ahead with a long time-out must not hold a later, shorter one) and then
  /// answers NoReply as a time-out does.
  Reply wait(int boundMs = -1);

 private:
  Reply take();
  Reply waitBatched(int boundMs);
  void release();

  DBusPendingCall* pending_ = nullptr;
  uint32_t serial_ = 0;  ///< in the batch of `via_`, while pending
  std::string sendError_;
  DBusConnection* via_ = nullptr;
  double deadline_ = 0;  ///< when the call's own time-out passes
};

/// A method call being built.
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
  DBusMessageIter* iter() { return &iter_; }
  /// Hands the message over (the call is empty afterwards).
  DBusMessage* release();

 private:
  DBusMessage* msg_ = nullptr;
  DBusMessageIter iter_{};
};

/// The connection to the accessibility bus, made on first use. Without a
/// session bus or an AT-SPI bus every call answers an error at once.
class AtspiBus {
 public:
  static AtspiBus& instance();

  /// Connects when not connected (a failed attempt is retried at most once a
  /// second); false when the accessibility bus cannot be reached.
  bool ensureConnected();
  /// Sends without waiting; `timeoutMs` bounds the later wait.
  PendingCall send(Call&& call, int timeoutMs);
  /// Sends and waits.
  Reply call(Call&& call, int timeoutMs);
  /// Sends through the bus daemon even where the application's own socket
  /// is used: its answer follows every signal the application sent before.
  PendingCall sendThroughDaemon(Call&& call, int timeoutMs);
  /// A call on the session bus (the accessibility bus's own service).
  Reply sessionCall(Call&& call, int timeoutMs);
  /// Processes what arrived, completing pending calls and dropping the rest.
  void pump();
  /// Drops both connections (tests, or after the bus went away).
  void disconnect();
  /// Lets calls to this application go to its own socket, when it offers
  /// one; until then they go through the bus daemon, and the application
  /// is not asked for a socket.
  void allowOwnSocket(const std::string& busName) { ownSocketAllowed_.insert(busName); }
  /// True when the application's own socket has closed (it quit); false
  /// when it is open or the application offers none.
  bool vanished(const std::string& busName);
  /// The unix process id behind a connection name on the accessibility bus.
  std::optional<int32_t> unixProcessId(const std::string& busName, int timeoutMs);
  /// No wait for an answer lasts past this monotonic time (see CallBudget).
  double waitLimit() const { return waitLimit_; }

  /// Receives signals: the message is borrowed and valid during the call.
  using SignalHandler = std::function<void(DBusMessage*)>;
  /// Every signal arriving on the accessibility bus or an application's own
  /// socket (libdbus's local Disconnected one included) goes to `h` while the
  /// bus reads, in the order it arrived; without a handler they are dropped.
  /// The handler runs outside libdbus's dispatch, so it may call the bus.
  void setSignalHandler(SignalHandler h);
  /// Counts the handlers set: one who set it learns whether it still holds it.
  uint64_t signalHandlerSerial() const { return signalHandlerSerial_; }
  /// Adds a match rule on the accessibility bus (blocking); false when not
  /// connected or the daemon refuses the rule.
  bool addMatch(const std::string& rule);

 private:
  friend class PendingCall;
  AtspiBus() = default;
  /// Starts handing this connection's signals to the handler.
  void watchSignals(DBusConnection* c);
  static DBusHandlerResult keepSignal(DBusConnection* c, DBusMessage* m, void* self);
  void deliverSignals();
  void dropSignals();
  /// Reads what arrives within `ms` (0: what is there) and hands it out,
  /// completing pending calls; false once the connection is closed.
  static bool readAndDispatch(DBusConnection* c, int ms);

  bool connectSession();
  std::optional<std::string> busAddress();
  /// The application's own socket, when it offers one: its answers skip the
  /// bus daemon's hop.
  DBusConnection* directConnection(const std::string& busName);

  DBusConnection* session_ = nullptr;
  DBusConnection* a11y_ = nullptr;
  std::map<std::string, DBusConnection*> direct_;  ///< by bus name; null: none offered
  std::set<std::string> gone_;                     ///< applications whose own socket closed
  std::set<std::string> ownSocketAllowed_;
  double lastAttempt_ = -1e9;
  double waitLimit_ = 1e300;
  SignalHandler signalHandler_;
  uint64_t signalHandlerSerial_ = 0;
  std::deque<DBusMessage*> signals_;  ///< referenced, waiting for the handler
  bool delivering_ = false;
  friend class CallBudget;
};

/// While it lives, every wait for an answer ends `timeoutMs` after it was
/// made at the latest, so one read of the core costs at most one slice
/// however many calls it takes. Nested budgets keep the earlier end. Writes,
/// actions and hit tests go without: their calls depend on one another and
/// each keeps its own slice.
class CallBudget {
 public:
  explicit CallBudget(int timeoutMs);
  ~CallBudget();
  CallBudget(const CallBudget&) = delete;
  CallBudget& operator=(const CallBudget&) = delete;

 private:
  double saved_;
};

/// Counters of the accessibility bus traffic, for benchmarks.
struct BusStats {
  long long sent = 0;          ///< calls put on the wire
  long long blockingWaits = 0; ///< waits that found no answer yet
  double waitSeconds = 0;      ///< time spent in those waits
  long long timeouts = 0;      ///< calls that got no answer in time
  long long messages = 0;      ///< messages written, ours and the ones handed to libdbus
  long long writes = 0;        ///< sendmsg calls of our batches
  long long reads = 0;         ///< reads through libdbus: one poll, then what the socket holds
  long long polls = 0;         ///< our own polls: a socket taking more of a batch, or pump's look
};
BusStats& busStats();

/// Monotonic seconds.
double monotonicSeconds();

// Reading replies. Each answers false / none when the message does not hold
// the expected shape.
bool readObjectRef(DBusMessageIter* it, ObjectRef* out);
std::optional<ObjectRef> replyObjectRef(const Reply& r);
std::optional<std::vector<ObjectRef>> replyObjectRefs(const Reply& r);
std::optional<uint32_t> replyU32(const Reply& r);
std::optional<int32_t> replyI32(const Reply& r);
std::optional<bool> replyBool(const Reply& r);
std::optional<std::string> replyString(const Reply& r);
std::optional<std::vector<std::string>> replyStrings(const Reply& r);
/// GetState: two 32-bit words joined into one 64-bit set.
std::optional<uint64_t> replyStates(const Reply& r);
/// GetExtents: x, y, width, height.
std::optional<std::vector<int32_t>> replyInts(const Reply& r);
/// GetActions: (name, description, key binding) per action.
std::optional<std::vector<std::vector<std::string>>> replyStringTriples(const Reply& r);
/// a{ss}
std::optional<std::map<std::string, std::string>> replyStringMap(const Reply& r);

/// A property value as read from Properties.Get / GetAll.
struct PropValue {
  std::optional<std::string> s;
  std::optional<double> d;
  std::optional<int64_t> i;
  std::optional<bool> b;
  std::optional<ObjectRef> ref;
  std::optional<std::map<std::string, std::string>> map;
};
std::optional<std::map<std::string, PropValue>> replyProperties(const Reply& r);
std::optional<PropValue> replyVariant(const Reply& r);

}  // namespace tamsel::linuxdesk
