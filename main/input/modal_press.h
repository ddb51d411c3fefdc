// A press whose action runs a dialog inside the call that made it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/status.h"

namespace tamsel::input {

/// Called once a press was answered: when the application answers no read
/// within `probeMs` and shows a second normal window (within 1.5 s), it is
/// running a dialog inside the press (GTK 3's menu items) and answers
/// nothing until that closes. Throws "ACTION_UNCERTAIN" (forced "uncertain",
/// "action" and "window": its title) then. An application that answers
/// costs the press one read.
void checkPressLeftDialog(platform::Pid pid, long long probeMs, const std::string& action);

/// The title of the front one of two or more normal windows of the
/// application: the dialog it may be running inside a call. None when it
/// has only one, or the list is unreadable.
std::optional<std::string> dialogOfSilentApp(platform::Pid pid);

/// Throws "EVENT_FAILED" (forced "not_delivered") when the application
/// shows a second window and does not answer a read of its windows: a key
/// it gets while a dialog runs inside an accessibility call, with calls of
/// ours waiting, hangs it for good. One read for an application that shows
/// two windows; none for one that shows one.
void refuseKeysWhileSilent(platform::Pid pid);

}  // namespace tamsel::input
