// Hit testing: the deepest object at a screen point, through the window in front there.
#pragma once

#include "platform/element.h"
#include "platform/linux/atspi/element.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// The deepest object at the screen point under `root` (an application, or
/// the system-wide element for every application); NoValue where no showing
/// window holds the point.
platform::AXStatus objectAtPoint(ObjectReader& reader, const AtspiElement& root, float x, float y,
                                 platform::Element* out);

}  // namespace tamsel::linuxdesk
