#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "main/frame/start_arguments.h"

namespace tamsel {

/// Accepted code identifiers of the starting process: the build's parent
/// identifiers and "Electron".
extern const std::set<std::string> allowedParents;

/// Flags inside a NODE_OPTIONS entry that load or expose code, in check order.
extern const std::array<std::string_view, 6> NODE_OPTION_FLAGS;

/// None when the starting process is accepted, otherwise why not.
std::optional<std::string> parentRefusal();

/// The Node-mode part of the check on already read start arguments: none when
/// they show no Node mode, preloaded code or inspector.
std::optional<std::string> nodeModeRefusal(const StartArguments& start);

}  // namespace tamsel
