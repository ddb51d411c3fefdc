#pragma once

// Reading a scene file's processes: the starting process and the code
// identities of others.

#include <nlohmann/json.hpp>
#include <string>

#include "platform/sim/scene.h"

namespace tamsel::sim::scene_read {

/// {"state": "ok" | "noSigningInfo" | "invalid" | "notFound", "identifier"}.
platform::CodeIdentity identity(const nlohmann::json& j, const std::string& where);
/// The process that started the helper.
ParentSpec parent(const nlohmann::json& j, const std::string& where);
/// An object key that must be a pid, whole.
Pid pidKey(const std::string& key, const std::string& where);

}  // namespace tamsel::sim::scene_read
