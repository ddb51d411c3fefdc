#pragma once

// How a simulated application reacts to an action or a write.

#include <string>

#include "platform/sim/desktop.h"

namespace tamsel::sim {

/// An action on a living node: its scripted error, ActionUnsupported when
/// not offered, else its behaviours or, unscripted, the natural default
/// (a window raises, a menu cancels, a toggle flips).
AXStatus performAction(Desktop& d, NodeId id, const std::string& action);

/// A write to a living node: AttributeUnsupported unless settable, then
/// its write rule, then its write behaviours.
AXStatus writeAttribute(Desktop& d, NodeId id, const std::string& attr, const Value& value);

}  // namespace tamsel::sim
