// The reply of a request during which the application stopped answering.
#include "main/frame/unanswered_calls.h"

#include <set>
#include <string>

#include "main/ax/deadline.h"

namespace tamsel {
namespace {

constexpr const char* kUnanswered = "the application does not answer";

// Conclusions drawn from what the element seemed to offer or show; with its
// application silent they say nothing about it.
const std::set<std::string> kConclusions = {"NOT_PRESSABLE",  "NOT_EDITABLE",      "NOT_SUPPORTED",
                                            "NOT_SCROLLABLE", "ELEMENT_GONE",      "STATE_UNKNOWN",
                                            "ACTION_UNCERTAIN", "STATE_NOT_REACHED", "OPTION_NOT_FOUND"};

Failure withExtra(Failure f, const std::optional<Failure>& thrown, bool mutating, const char* delivery) {
  if (thrown && thrown->extra.is_object()) {
    for (const auto& [key, value] : thrown->extra.items())
      if (key != "delivery") f.extra[key] = value;
  }
  if (mutating) f.extra["delivery"] = delivery;
  return f;
}

}  // namespace

Failure unansweredBeforeChange() {
  return undelivered("STATE_UNKNOWN", std::string(kUnanswered) + "; nothing was changed");
}

Failure unansweredChange() {
  return uncertain("ACTION_UNCERTAIN", std::string(kUnanswered) + "; observe before continuing");
}

std::optional<Failure> unansweredFailure(const std::optional<Failure>& thrown, bool mutating) {
  const ax::RequestReads& reads = ax::requestReads();
  if (!reads.timedOut) return std::nullopt;
  // A change sent and left unanswered: whatever followed, it may run yet.
  if (reads.changeUnanswered && (mutating || thrown)) {
    if (thrown && !kConclusions.count(thrown->code)) return std::nullopt;
    return withExtra(fail(unansweredChange().code, unansweredChange().message), thrown, mutating, "uncertain");
  }
  // The window may well be there; the application just did not say (as
  // observe says of its own).
  // A message that already says so (and why, naming a window) stands.
  if (thrown && thrown->code == "WINDOW_NOT_FOUND" && !reads.elementGone &&
      thrown->message.rfind(kUnanswered, 0) != 0) {
    Failure f = *thrown;
    f.message = kUnanswered;
    return f;
  }
  if (!thrown || !kConclusions.count(thrown->code)) return std::nullopt;
  // What the request itself asked wrongly stays its answer.
  if (thrown->message.rfind("unknown verb ", 0) == 0) return std::nullopt;
  // Gone is a fact when the application said so.
  if (thrown->code == "ELEMENT_GONE" && reads.elementGone) return std::nullopt;
  // A change that went out and was answered leaves the handler's account standing.
  if (reads.changeSent) return std::nullopt;
  return withExtra(fail(unansweredBeforeChange().code, unansweredBeforeChange().message), thrown, mutating,
                   "not_delivered");
}

}  // namespace tamsel
