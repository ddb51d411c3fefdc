// AtspiBus: the connection to the accessibility bus and applications' own sockets, their signals; CallBudget.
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

#include "platform/linux/dbus/call.h"
#include "platform/linux/dbus/pending_call.h"
#include "platform/linux/dbus/reply.h"
// Not used by this header (nor are <utility> and <vector>): its users still
// find the whole wire through it.
#include "platform/linux/dbus/atspi_names.h"
#include "platform/linux/dbus/bus_stats.h"
#include "platform/linux/dbus/monotonic_clock.h"
#include "platform/linux/dbus/object_ref.h"
#include "platform/linux/dbus/replies.h"

namespace tamsel::linuxdesk {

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
  /// Where the accessibility bus's address is published outside D-Bus (the
  /// X root window's AT_SPI_BUS); none where it is not.
  using AddressSource = std::function<std::optional<std::string>()>;
  /// The bus is looked for as the accessibility library looks: through the
  /// session bus named by DBUS_SESSION_BUS_ADDRESS, then at `source`, then
  /// through the session bus at its standard place ($XDG_RUNTIME_DIR/bus).
  void setAddressSource(AddressSource source) { addressSource_ = std::move(source); }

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
  /// The accessibility bus's address, found as `setAddressSource` says.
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
  AddressSource addressSource_;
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

}  // namespace tamsel::linuxdesk
