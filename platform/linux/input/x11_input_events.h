// The input-events service over X11: keys to one process only, pointer and scroll through XTest.
#pragma once

#include <memory>

#include "platform/input_events.h"
#include "platform/linux/x11/connection.h"
#include "platform/linux/input/x11_key_delivery.h"

namespace tamsel::linuxdesk {

/// Synthesized input through the XTEST extension. Keyboard events reach the
/// named process alone or are not posted (see X11KeyDelivery); `insert`
/// puts text in through the accessibility API where no key route reaches
/// the process. Without a display posting fails.
std::unique_ptr<platform::InputEvents> makeX11Input(std::shared_ptr<X11Connection> x,
                                                    TextInserter insert = {});

}  // namespace tamsel::linuxdesk
