#pragma once

#include <memory>

#include "platform/input_events.h"
#include "platform/linux/x11_connection.h"

namespace tamsel::linuxdesk {

/// Synthesized input through the XTEST extension. XTest keys go to whatever
/// window has the keyboard focus, so keyboard events are posted only while
/// a window of the named pid holds it (NoRoute otherwise). Without a
/// display or XTEST posting fails.
std::unique_ptr<platform::InputEvents> makeX11Input(std::shared_ptr<X11Connection> x);

}  // namespace tamsel::linuxdesk
