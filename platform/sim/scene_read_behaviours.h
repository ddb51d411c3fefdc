#pragma once

// Reading a scene file's scripting: what nodes do when asked, and what
// happens by itself on the timeline.

#include <nlohmann/json.hpp>
#include <string>

#include "platform/sim/scene.h"

namespace tamsel::sim::scene_read {

/// One timeline entry: {"at": seconds, "do": [effects]}; each effect names
/// its "target" node or its application's "pid", having no node of its own.
TimedEffects timedEffects(const nlohmann::json& j, const std::string& where);

/// The keys a node and the application element share ("errors",
/// "actionErrors", "writes", "on", "onWrite", "overrides", "cost", "hung",
/// "pidError"), read into `n`; `at` names the node in errors.
void scripting(const nlohmann::json& j, const std::string& at, NodeSpec& n);

}  // namespace tamsel::sim::scene_read
