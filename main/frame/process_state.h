#pragma once

namespace tamsel {

/// Puts every piece of process-wide state (deadline, asked-for-tree set,
/// snapshots and counter, warmed set, binding tables) back to its start-up
/// value. Start-up calls it once; tests call it so that each starts clean.
void resetProcessState();

}  // namespace tamsel
