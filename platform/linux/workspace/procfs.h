// Processes read from /proc: executable, command name, liveness; executables found on PATH.
#pragma once

#include <optional>
#include <string>

#include "platform/status.h"

namespace tamsel::linuxdesk {

/// The resolved path of the process's executable (/proc/PID/exe); none when
/// it cannot be read (gone, or not ours to read).
std::optional<std::string> executablePath(platform::Pid pid);
/// The kernel's short name of the process (/proc/PID/comm).
std::optional<std::string> commandName(platform::Pid pid);
/// Whether the process exists and has not ended (a zombie has ended).
bool processRunning(platform::Pid pid);
/// The last path component.
std::string baseName(const std::string& path);
/// The first executable regular file called `name` on `searchPath` (a
/// colon-separated list; empty and relative entries are skipped).
/// A name with a slash or an empty name finds nothing.
std::optional<std::string> findExecutable(const std::string& name, const std::string& searchPath);
/// The same on $PATH (or a standard path when it is unset).
std::optional<std::string> findExecutableOnPath(const std::string& name);

}  // namespace tamsel::linuxdesk
