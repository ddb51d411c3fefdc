// What every Linux workspace answers alike, whatever the display server.
#pragma once

#include <optional>
#include <string>

#include "platform/workspace.h"

namespace tamsel::linuxdesk {

/// The helper's own program: its file name and path.
platform::OwnBundle ownBundleOfThisProcess();

/// The desktop entry of that name, id or program. A program on $PATH
/// without an entry is a command, not an application (ls, a version
/// manager's shim): none.
std::optional<std::string> applicationEntryPath(const std::string& name);

}  // namespace tamsel::linuxdesk
