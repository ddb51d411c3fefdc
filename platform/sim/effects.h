#pragma once

// What each scripted effect (scene.h) does to the live desktop.

#include "platform/sim/desktop.h"

namespace tamsel::sim {

/// Applies one effect now. An empty target is `self`; an effect without a
/// pid acts on `pid`, the application of the node it was scripted on. A
/// target that names no living node makes a node effect do nothing.
void applyEffect(Desktop& d, const Effect& effect, Pid pid, NodeId self);

}  // namespace tamsel::sim
