#pragma once

#include <functional>
#include <optional>

#include "platform/element.h"

namespace tamsel::ax {

/// Runs `body` with the read deadline at now + budgetMs and the read slice
/// at sliceMs; the previous deadline and slice come back afterwards, also
/// when body throws.
template <typename F>
auto withDeadline(long long budgetMs, long long sliceMs, F&& body) -> decltype(body());

/// False outside any deadline; otherwise whether now is at or after it.
bool deadlinePassed();

/// Applies the messaging time-out rule to an element (nothing outside a deadline).
void prep(const platform::Element& element);

struct DeadlineState {
  std::optional<double> activeDeadline;
  double readSlice = 1.5;
};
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
