#pragma once

// What a read of one attribute of a simulated node answers.

#include <string>

#include "platform/sim/desktop.h"

namespace tamsel::sim {

/// The node's scripted read error, else its override, else the attribute
/// derived from the model ("AXChildren", "AXFocusedWindow" ...), else the
/// stored one (an error box answers its status). InvalidUIElement for a dead
/// node, AttributeUnsupported when it has no such attribute. Costs nothing
/// and never hangs: the services charge time and hangs.
AXStatus readAttribute(Desktop& d, NodeId id, const std::string& name, Value* out);

}  // namespace tamsel::sim
