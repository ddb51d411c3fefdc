#pragma once

#include <memory>

#include "platform/input_events.h"
#include "platform/linux/x11_connection.h"

namespace tamsel::linuxdesk {

/// Synthesized input through the XTEST extension. Keyboard events go to the
/// window that has the keyboard focus, whatever pid they name: X11 has no
/// per-process event delivery. Without a display or XTEST posting fails.
std::unique_ptr<platform::InputEvents> makeX11Input(std::shared_ptr<X11Connection> x);

}  // namespace tamsel::linuxdesk
