#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "main/frame/start_arguments.h"
#include "platform/status.h"

namespace tamsel {

/// Accepted code identifiers of the starting process: the build's parent
/// identifiers and "Electron".
extern const std::set<std::string> allowedParents;

/// Flags inside a NODE_OPTIONS entry that load or expose code, in check order.
extern const std::array<std::string_view, 6> NODE_OPTION_FLAGS;

/// What the helper saw of its start, before any request: the pipes it was
/// given and who started it. Compared again at hello.
struct ParentRecord {
  platform::Pid pid = 0;
  std::optional<std::string> executable;
  /// Inodes of the pipes on descriptors 0, 1 and 3 at start; none when that
  /// descriptor was not a pipe.
  std::optional<uint64_t> inputPipe, outputPipe, secretPipe;
};

/// The pipe inode of descriptor `fd`; none when it is not a pipe.
std::optional<uint64_t> pipeOf(int fd);

/// The parent as it is now, with the given pipes.
ParentRecord recordParent(std::optional<uint64_t> inputPipe, std::optional<uint64_t> outputPipe,
                          std::optional<uint64_t> secretPipe);

/// None when the starting process is accepted, otherwise why not: the
/// checks that need no record of the start.
std::optional<std::string> parentRefusal();

/// `parentRefusal()` and the comparison with the start: the same process
/// running the same file, and no other process holding the helper's pipes.
std::optional<std::string> parentRefusal(const ParentRecord& start);

/// Environment entries that make the dynamic loader run other code, in check order.
extern const std::array<std::string_view, 3> LOADER_VARIABLES;

/// The Node-mode part of the check on already read start arguments: none when
/// they show no Node mode, preloaded code or inspector.
std::optional<std::string> nodeModeRefusal(const StartArguments& start);

}  // namespace tamsel
