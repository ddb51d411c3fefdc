// DBusBatch: many method calls written onto one connection's socket at once, replies picked out by serial.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/dbus/call.h"

namespace tamsel::linuxdesk {

/// Method calls written onto one libdbus connection's socket by us, many
/// messages in one sendmsg; their replies still come through libdbus's
/// reading and are picked out by reply serial. libdbus keeps connecting,
/// authenticating and parsing.
class DBusBatch {
 public:
  /// The batch of this connection, made on first use; it lives as long as
  /// the connection.
  static DBusBatch& of(DBusConnection* c);

  /// Queues the call (not taken: the caller still owns `m`) and answers its
  /// serial; 0 when it cannot go out.
  uint32_t queue(DBusMessage* m);
  /// Queues the call's bytes (the call stays the caller's); as above.
  uint32_t queue(Call& call);
  /// Writes what is queued, waiting for the socket until `until` (monotonic
  /// seconds); what it would not take by then stays queued. False when the
  /// connection failed (it is closed then, and every call on it has failed).
  bool flush(double until);
  /// Bytes wait to be written.
  bool queued() const { return !out_.empty(); }
  /// Part of a message is out: libdbus must not write until it is finished.
  bool halfWritten() const { return written_ > 0; }
  /// Flushes, then reads what arrives within `ms` (0: what is there) and
  /// dispatches it; false once the connection is closed.
  bool readAndDispatch(int ms);
  /// Whether the call has its answer, or has failed.
  bool answered(uint32_t serial) const;
  /// The answer (owned), or null with the D-Bus error name in `error`.
  DBusMessage* take(uint32_t serial, std::string* error);
  /// Gives up on a call: its answer is dropped when it comes.
  void forget(uint32_t serial);

  DBusBatch(const DBusBatch&) = delete;
  DBusBatch& operator=(const DBusBatch&) = delete;
  ~DBusBatch();

 private:
  explicit DBusBatch(DBusConnection* c);
  uint32_t nextSerial();
  static DBusHandlerResult keepReply(DBusConnection* c, DBusMessage* m, void* self);
  /// An answer to one of our serials.
  static bool ours(DBusMessage* m);
  /// Keeps an answer of ours for its call.
  void keep(DBusMessage* m);
  /// Dispatches what is queued, taking our answers straight off the queue.
  void dispatchAll();
  bool writeQueued(int fd, double until);
  /// A closed connection: every call still waiting fails at once.
  void failAll();

  struct Slot {
    DBusMessage* reply = nullptr;
    bool done = false;
  };

  DBusConnection* c_;         ///< not referenced: the batch belongs to it
  std::string out_;           ///< marshalled calls not written yet
  std::vector<size_t> ends_;  ///< where each message in `out_` ends
  size_t written_ = 0;        ///< bytes of the first message in `out_` already out
  /// libdbus writes the first call: once it went out, authentication is over
  /// and the socket carries only messages.
  bool viaLibdbus_ = true;
  uint32_t nextSerial_;
  std::unordered_map<uint32_t, Slot> slots_;
};

}  // namespace tamsel::linuxdesk
