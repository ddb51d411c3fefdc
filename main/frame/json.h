#pragma once

#include <nlohmann/json.hpp>

namespace tamsel {

/// Request and reply maps, and every JSON value in them. Objects keep their
/// keys sorted, which the binding digest relies on.
using Json = nlohmann::json;

}  // namespace tamsel
