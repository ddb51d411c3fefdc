#pragma once

#include "main/frame/json.h"

namespace tamsel {

/// Capability name to version, sent whole in the reply to a successful hello.
extern const Json HELPER_CAPABILITIES;

}  // namespace tamsel
