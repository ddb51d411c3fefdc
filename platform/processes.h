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

/// A process that has a pipe open, and which ends.
struct PipeHolder {
  Pid pid = 0;
  bool reads = false;
  bool writes = false;
  bool operator==(const PipeHolder&) const = default;
};

/// What can be said about the code files a process has mapped to run.
struct LoadedCode {
  bool readable = false;  ///< the mappings could be read
  /// The first mapped code file a user other than the administrator may
  /// have written (or one no longer on disk); none when all are trusted.
  std::optional<std::string> untrusted;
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

  // Facts the check of the starting process compares; none of them throws.

  /// The file a process runs, named so that another file at the same path
  /// differs (path and file identity); none when it cannot be read.
  virtual std::optional<std::string> executableFile(Pid pid) = 0;
  /// Every process but this one that has the pipe `pipeId` open (the pipe's
  /// inode number, as fstat gives it). Processes whose descriptors cannot be
  /// read are not listed.
  virtual std::vector<PipeHolder> pipeHolders(uint64_t pipeId) = 0;
  /// The code files a process has mapped.
  virtual LoadedCode loadedCode(Pid pid) = 0;
  /// Whether this process runs in the system's initial user namespace, where
  /// file owners are what they seem; false when that cannot be read.
  virtual bool initialUserNamespace() = 0;
};

}  // namespace tamsel::platform
