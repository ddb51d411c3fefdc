// PendingCall: waiting for an answer within the call's own time-out, the bound and the budget.
#include "platform/linux/dbus/pending_call.h"

#include <algorithm>
#include <utility>

#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/dbus/batch.h"
#include "platform/linux/dbus/bus_stats.h"
#include "platform/linux/dbus/monotonic_clock.h"

namespace tamsel::linuxdesk {

// Carries a sent call from construction to one collected Reply, along one of two routes: a libdbus
// pending call in `pending_`, or a serial looked up in the batch that belongs to `via_`. Both
// constructors fix an absolute deadline at once, so time that passes before wait() counts against
// the call. wait() reads the connection until the answer is in or the earliest limit passes, or
// blocks in libdbus when there is no `via_`. It hands the answer over once, after which `pending_`
// and `serial_` are empty. Whatever is still uncollected is given up by release(), on destruction
// or move assignment.
PendingCall::PendingCall(DBusPendingCall* pending, std::string sendError, DBusConnection* via, int timeoutMs)
    : pending_(pending),
      sendError_(std::move(sendError)),
      via_(via ? dbus_connection_ref(via) : nullptr),
      deadline_(monotonicSeconds() + timeoutMs / 1000.0) {}

PendingCall::PendingCall(DBusConnection* via, uint32_t serial, int timeoutMs)
    : serial_(serial), via_(dbus_connection_ref(via)), deadline_(monotonicSeconds() + timeoutMs / 1000.0) {}

// Emptying the handles of `other` leaves its destructor nothing to cancel, forget or unreference.
PendingCall::PendingCall(PendingCall&& other) noexcept
    : pending_(std::exchange(other.pending_, nullptr)),
      serial_(std::exchange(other.serial_, 0)),
      sendError_(std::move(other.sendError_)),
      via_(std::exchange(other.via_, nullptr)),
      deadline_(other.deadline_) {}

PendingCall& PendingCall::operator=(PendingCall&& other) noexcept {
  if (this != &other) {
    // The call held so far is given up first, since overwriting its handles would leak their
    // references.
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
    // Dropping our reference alone would leave the connection still tracking the call.
    dbus_pending_call_cancel(pending_);
    dbus_pending_call_unref(pending_);
    pending_ = nullptr;
  }
  // The batch is found through `via_`, so this has to come before the connection's reference is
  // dropped.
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
  // With neither a serial nor a pending call there is nothing to wait for: wait() answers at once
  // with an error.
  if (!pending_) return true;
  return dbus_pending_call_get_completed(pending_) != 0;
}

Reply PendingCall::waitBatched(int boundMs) {
  DBusBatch& batch = DBusBatch::of(via_);
  if (!batch.answered(serial_)) {
    const double start = monotonicSeconds();
    double until = std::min(deadline_, AtspiBus::instance().waitLimit());
    // A bound can only shorten the wait: with 5 s left, a `boundMs` of 200 stops at start + 0.2 s,
    // and a negative one changes nothing.
    if (boundMs >= 0) until = std::min(until, start + boundMs / 1000.0);
    for (double now = start; !batch.answered(serial_) && now < until; now = monotonicSeconds()) {
      // Truncating and adding one never gives 0: 0.4 ms left becomes 1 and 20.7 becomes 21, so the
      // last fraction does not turn into a loop of zero waits.
      const int ms = static_cast<int>((until - now) * 1000.0) + 1;
      if (!AtspiBus::readAndDispatch(via_, ms)) break;
    }
    // An answer already there is no time-out, even with the budget spent.
    if (!batch.answered(serial_)) AtspiBus::readAndDispatch(via_, 0);
    busStats().blockingWaits++;
    busStats().waitSeconds += monotonicSeconds() - start;
    if (busStats().onBlockingWait) busStats().onBlockingWait(start, monotonicSeconds());
    if (!batch.answered(serial_)) {
      // Clearing the serial keeps release() from forgetting it a second time.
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
  if (!pending_) return Reply::error(sendError_.empty() ? DBUS_ERROR_DISCONNECTED : sendError_);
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
      // Without a connection to read from, libdbus waits by itself; `boundMs`, `deadline_` and the
      // wait limit do not apply here.
      dbus_pending_call_block(pending_);
    }
    busStats().blockingWaits++;
    busStats().waitSeconds += monotonicSeconds() - start;
    if (busStats().onBlockingWait) busStats().onBlockingWait(start, monotonicSeconds());
    if (!dbus_pending_call_get_completed(pending_)) {
      dbus_pending_call_cancel(pending_);
      dbus_pending_call_unref(pending_);
      pending_ = nullptr;
      busStats().timeouts++;
      return Reply::error(DBUS_ERROR_NO_REPLY);
    }
  }
  return take();
}

Reply PendingCall::take() {
  // Needs a completed call. Stealing makes the message ours, and the Reply then owns it.
  DBusMessage* m = dbus_pending_call_steal_reply(pending_);
  dbus_pending_call_unref(pending_);
  pending_ = nullptr;
  // libdbus reports its own time-out as a NoReply error message, so that counts like a missing
  // answer.
  if (!m || dbus_message_is_error(m, DBUS_ERROR_NO_REPLY)) busStats().timeouts++;
  if (!m) return Reply::error(DBUS_ERROR_NO_REPLY);
  return Reply(m);
}

}  // namespace tamsel::linuxdesk
