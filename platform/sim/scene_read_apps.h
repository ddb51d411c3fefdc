#pragma once

// Reading a scene file's applications, their accessibility trees and the
// extra window-list entries.

#include <nlohmann/json.hpp>
#include <string>

#include "platform/sim/scene.h"

namespace tamsel::sim::scene_read {

/// One node and its subtree, with its scripting.
NodeSpec node(const nlohmann::json& j, const std::string& where);
/// One application: its facts, its application element's keys, its menu
/// bars and windows.
AppSpec app(const nlohmann::json& j, const std::string& where);
/// One window-list entry; `front` tells whether it goes before the apps' windows.
ExtraWindow extraWindow(const nlohmann::json& j, const std::string& where, bool* front);

}  // namespace tamsel::sim::scene_read
