#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tamsel {

/// A process's argument vector (program path first) and environment entries.
struct StartArguments {
  std::vector<std::string> args;
  std::vector<std::string> env;
};

/// Parses start-argument bytes (argc, executable path, zero padding, then
/// zero-terminated strings up to the first empty one). None when the data is
/// short or holds fewer strings than argc; a last unterminated string is dropped.
std::optional<StartArguments> parseStartArguments(std::span<const uint8_t> bytes);

/// The start arguments of a process; none when they cannot be read.
std::optional<StartArguments> startArguments(platform::Pid pid);

}  // namespace tamsel
