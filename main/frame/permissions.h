#pragma once

#include <string>

#include "main/frame/json.h"

namespace tamsel {

/// {"accessibility", "screenRecording"}: the current states, never prompting.
Json permissions();

/// Asks for one permission ("accessibility" or "screenRecording"), which may
/// prompt; {"kind", "granted"}. Throws UNKNOWN_PERMISSION for any other kind.
Json requestPermission(const std::string& kind);

}  // namespace tamsel
