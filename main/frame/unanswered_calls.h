// The reply of a request during which the application stopped answering.
#pragma once

#include <optional>

#include "main/frame/failure.h"
#include "main/frame/json.h"

namespace tamsel {

/// The failure to answer instead of `thrown` (none: the handler succeeded)
/// when a call of this request went unanswered and what the handler
/// concluded rests on that silence: "the element has no press action" from
/// a stopped application is no fact about the element. A change that got
/// no answer may still run, so it is uncertain; otherwise nothing was sent
/// and nothing was changed. None: the handler's own answer stands.
std::optional<Failure> unansweredFailure(const std::optional<Failure>& thrown, bool mutating);

/// "the application does not answer" before anything was sent.
Failure unansweredBeforeChange();
/// "the application does not answer" after a change that may still run.
Failure unansweredChange();

}  // namespace tamsel
