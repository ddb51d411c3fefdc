#pragma once

#include <set>

#include "main/frame/json.h"
#include "main/observe/observe_options.h"
#include "platform/status.h"

namespace tamsel::observe {

/// One observation inside a read deadline of budgetMs and a slice of
/// readTimeoutMs; an application's first whole-window observation is retried
/// (up to 6 times, 0.5 s apart) until it shows content. Throws the walk's Failure.
Json observe(platform::Pid pid, const ObserveOptions& options);
/// Observes until a record matches `until` ("text", "role", "label", "gone")
/// or its "timeoutMs" passes; the last reply with "untilMet". Any
/// observation's Failure ends the wait.
Json observeUntil(platform::Pid pid, const ObserveOptions& options, const Json& until);

/// Pids whose first whole-window observation was already warmed up.
std::set<platform::Pid>& warmed();
void resetWarmed();

}  // namespace tamsel::observe
