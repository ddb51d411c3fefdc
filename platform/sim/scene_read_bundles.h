#pragma once

// Reading a scene file's installed bundles and the disk around them.

#include <nlohmann/json.hpp>
#include <string>

#include "platform/sim/scene.h"

namespace tamsel::sim::scene_read {

/// One installed bundle: its path, names, info dictionaries and executable.
InstalledApp installedApp(const nlohmann::json& j, const std::string& at);
/// "folder" | "file" | "executable" | {"link": target} | {"unreadable": why}.
DiskItem diskItem(const nlohmann::json& j, const std::string& where);

}  // namespace tamsel::sim::scene_read
