// A process's processor time from /proc/PID/stat.
#pragma once

#include <optional>
#include <string>

#include "platform/status.h"

namespace tamsel::linuxdesk {

/// The processor time a process has used so far, in clock ticks (user and
/// system, from /proc/PID/stat); none when it cannot be read. A process that
/// answers nothing but keeps using the processor is busy, not stopped or hung.
std::optional<long long> cpuTicksOf(platform::Pid pid, const std::string& procRoot = "/proc");

}  // namespace tamsel::linuxdesk
