#pragma once

#include <functional>
#include <optional>

#include "platform/element.h"
#include "platform/status.h"

namespace tamsel::ax {

/// Runs `body` with the read deadline at now + budgetMs and the read slice
/// at sliceMs; the previous deadline and slice come back afterwards, also
/// when body throws.
template <typename F>
auto withDeadline(long long budgetMs, long long sliceMs, F&& body) -> decltype(body());

/// False outside any deadline; otherwise whether now is at or after it.
bool deadlinePassed();

/// Applies the messaging time-out rule to an element (nothing outside a
/// deadline). A read in a request that already met a time-out gets the floor.
void prep(const platform::Element& element, bool read = true);

struct DeadlineState {
  std::optional<double> activeDeadline;
  double readSlice = 1.5;
};

/// What the reads of the current request met. A request that met a time-out
/// spends no more than the floor on each later call: one stalled application
/// costs one read slice, however many calls the command makes.
struct RequestReads {
  bool timedOut = false;     ///< a call ran out of time (-25204)
  bool elementGone = false;  ///< a call found its element gone (-25202)
  bool changeSent = false;   ///< a call meant to change the application went out
  bool changeUnanswered = false;  ///< one of them got no answer: it may still run
  bool changeWithheld = false;    ///< one was not sent: the application had stopped answering
  bool accessibilityOff = false;  ///< the application shows nothing to accessibility (-25211)
};
RequestReads& requestReads();
/// Called as each request begins.
void resetRequestReads();
/// Records the status of one read of another application.
void noteRead(platform::AXStatus status);
/// Whether some read of this request could not be answered.
bool readsMissed();
/// Whether a call meant to change the application may go out: not once
/// the application let a call of this request go unanswered (it would run
/// whenever the application wakes, unseen). Records what it decided.
bool changeMayBeSent();
/// Records the status of a changing call that went out.
void noteChange(platform::AXStatus status);
/// The process-wide deadline state (owned by the request thread).
DeadlineState& deadlineState();
void resetDeadlineState();

/// Saves and restores the deadline state around a scope.
class DeadlineScope {
 public:
  DeadlineScope(long long budgetMs, long long sliceMs);
  ~DeadlineScope();
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  DeadlineState saved_;
};

template <typename F>
auto withDeadline(long long budgetMs, long long sliceMs, F&& body) -> decltype(body()) {
  DeadlineScope scope(budgetMs, sliceMs);
  return body();
}

}  // namespace tamsel::ax
