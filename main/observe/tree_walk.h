#pragma once

#include "main/frame/json.h"
#include "main/observe/observe_options.h"
#include "platform/status.h"

namespace tamsel::observe {

/// One breadth-first walk of a window (with its open menus and modal
/// dialogs), the status item, or a drilled element; stores the snapshot and
/// returns the observation reply. Never waits; stops at the read deadline.
/// Throws "WINDOW_NOT_FOUND", "SURFACE_ABSENT" or a drill's failure.
Json observeOnce(platform::Pid pid, const ObserveOptions& options);

}  // namespace tamsel::observe
