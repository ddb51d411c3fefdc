// The processes service from /proc: parent pids, code identity by executable, start arguments.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/workspace/executable_trust.h"
#include "platform/processes.h"

namespace tamsel::linuxdesk {

/// Process facts from /proc. The code identity of a process is the file name
/// of its executable: Ok with that name when /proc/PID/exe resolves, Invalid
/// when the executable was deleted or replaced since the start (the running
/// code no longer matches any file), NotFound when the link cannot be read
/// (no such process, or no permission). Under `rules`, an executable that a
/// user may have placed or changed, or whose path no longer holds the
/// running file, is Invalid too. Start-argument bytes are composed
/// from /proc/PID/cmdline and /proc/PID/environ. Linux has no
/// responsibility lookup. Pipe holders come from every /proc/PID/fd that
/// can be read (the end from fdinfo's open mode); loaded code from the
/// executable mappings in /proc/PID/maps, each held to the file rule
/// (anywhere, not only at the install paths); the user namespace from
/// /proc/self/uid_map.
std::unique_ptr<platform::Processes> makeProcfsProcesses(std::string procRoot = "/proc",
                                                         ExecutableRules rules = {});

}  // namespace tamsel::linuxdesk
