#pragma once

#include <optional>
#include <string>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel::apps {

/// {"apps": the running regular applications, "frontmost": the front
/// application with "regular"} ("frontmost" absent without one). Runs the
/// refresh pass twice (30 ms where the desktop needs it) so the workspace is
/// up to date. Never fails.
Json listApps();

/// The front application's pid after a refresh pass (30 ms where the desktop
/// needs it); none without one.
std::optional<platform::Pid> frontmostPid();

/// The running application's name, or "pid N" when it is not running or has none.
std::string appName(platform::Pid pid);

}  // namespace tamsel::apps
