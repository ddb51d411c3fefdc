#pragma once

#include "main/frame/json.h"

namespace tamsel {

/// The helper's own identity: "pid", "bundleId", "bundlePath", and where the
/// system can tell, "responsiblePid" and "ownResponsible". Cannot fail.
Json identity();

}  // namespace tamsel
