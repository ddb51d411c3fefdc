#include "main/ax/deadline.h"

#include <algorithm>

#include "platform/platform.h"

namespace tamsel::ax {
namespace {
// The least time any sliced call may wait, also after the deadline passed.
constexpr double kTimeoutFloor = 0.05;
}  // namespace

DeadlineState& deadlineState() {
  static DeadlineState state;
  return state;
}

void resetDeadlineState() { deadlineState() = DeadlineState{}; }

bool deadlinePassed() {
  const DeadlineState& s = deadlineState();
  if (!s.activeDeadline) return false;
  return platform::clock().uptime() >= *s.activeDeadline;
}

RequestReads& requestReads() {
  static RequestReads reads;
  return reads;
}

void resetRequestReads() { requestReads() = RequestReads{}; }

void noteRead(platform::AXStatus status) {
  if (status == platform::AXStatus::CannotComplete) requestReads().timedOut = true;
  if (status == platform::AXStatus::InvalidUIElement) requestReads().elementGone = true;
  if (status == platform::AXStatus::APIDisabled) requestReads().accessibilityOff = true;
}

bool readsMissed() { return requestReads().timedOut || requestReads().elementGone; }

bool changeMayBeSent() {
  RequestReads& r = requestReads();
  if (r.timedOut) r.changeWithheld = true;
  return !r.timedOut;
}

void noteChange(platform::AXStatus status) {
  RequestReads& r = requestReads();
  r.changeSent = true;
  if (status == platform::AXStatus::CannotComplete) r.changeUnanswered = r.timedOut = true;
}

void prep(const platform::Element& element, bool read) {
  const DeadlineState& s = deadlineState();
  if (read && requestReads().timedOut) {
    // The application already let one read run out: the rest only get the
    // floor. Writes and actions keep their slice; what they change matters.
    platform::ax().setMessagingTimeout(element, static_cast<float>(kTimeoutFloor));
    return;
  }
  if (!s.activeDeadline) return;
  double remaining = *s.activeDeadline - platform::clock().uptime();
  double timeout = std::max(std::min(s.readSlice, remaining), kTimeoutFloor);
  platform::ax().setMessagingTimeout(element, static_cast<float>(timeout));
}

DeadlineScope::DeadlineScope(long long budgetMs, long long sliceMs) : saved_(deadlineState()) {
  DeadlineState& s = deadlineState();
  s.activeDeadline = platform::clock().uptime() + static_cast<double>(budgetMs) / 1000.0;
  s.readSlice = static_cast<double>(sliceMs) / 1000.0;
}

DeadlineScope::~DeadlineScope() { deadlineState() = saved_; }

}  // namespace tamsel::ax
