#pragma once

#include <string>
#include <vector>

namespace tamsel::platform {

/// A path's folder and file names, read lexically: empty and "." parts are
/// dropped and ".." takes back the name before it (never above the root).
/// Symbolic links are not looked at.
std::vector<std::string> pathComponents(const std::string& path);

}  // namespace tamsel::platform
