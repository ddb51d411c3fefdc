// PendingCall: a call on the wire whose answer has not been collected, and the bounded wait for it.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <string>

#include "platform/linux/dbus/reply.h"

namespace tamsel::linuxdesk {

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

}  // namespace tamsel::linuxdesk
