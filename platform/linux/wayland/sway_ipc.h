// sway's IPC socket: one request, one reply, over a connection per call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::linuxdesk {

/// The IPC message types used here.
enum class SwayMessage : uint32_t {
  RunCommand = 0,
  GetOutputs = 3,
  GetTree = 4,
};

/// Sends one message to the compositor at `socketPath` and returns the
/// reply's payload (JSON), or nothing when the socket cannot be reached or
/// does not answer within `timeoutMs`. Never blocks longer than that.
std::optional<std::string> swayRequest(const std::string& socketPath, SwayMessage type,
                                       const std::string& payload, int timeoutMs = 1000);

/// The socket named by SWAYSOCK ("" when unset).
std::string swaySocketPath();

}  // namespace tamsel::linuxdesk
