#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tamsel::platform {

/// What the platform can say about the code a process runs.
struct CodeIdentity {
  enum class State {
    NotFound,       ///< the process's code cannot be identified
    Invalid,        ///< found, but not validly signed / not intact
    NoSigningInfo,  ///< valid, but without signing information
    Ok,             ///< valid, with signing information
  };
  State state = State::NotFound;
  /// The identifier from the signing information; none when it is not a string.
  std::optional<std::string> identifier;
};

/// Process facts.
class Processes {
 public:
  virtual ~Processes() = default;
  virtual Pid ownPid() = 0;
  virtual Pid parentPid() = 0;
  virtual CodeIdentity codeIdentity(Pid pid) = 0;
  /// The start-argument bytes of a process in this layout: argc as a 32-bit
  /// integer in machine byte order, the executable path and its zero byte,
  /// zero padding, then argv and environment entries, each zero-terminated.
  /// None when they cannot be read.
  virtual std::optional<std::vector<uint8_t>> startArgumentBytes(Pid pid) = 0;
  /// Whether the system can tell which process is responsible for another.
  virtual bool hasResponsibilityLookup() = 0;
  virtual Pid responsiblePid(Pid pid) = 0;
};

}  // namespace tamsel::platform
