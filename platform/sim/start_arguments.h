#pragma once

// A process's start-argument bytes, composed from its path, arguments and
// environment.

#include <cstdint>
#include <string>
#include <vector>

namespace tamsel::sim {

/// Start-argument bytes in the layout of platform::Processes: argc (32-bit,
/// machine order), the executable path and its zero, zero padding to the
/// next multiple of 8, then each argument and environment entry with its zero.
std::vector<uint8_t> composeStartArguments(const std::string& executablePath,
                                           const std::vector<std::string>& argv,
                                           const std::vector<std::string>& env);

}  // namespace tamsel::sim
