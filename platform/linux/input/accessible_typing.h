// Typed text put in through the accessibility API where no key reaches the process alone.
#pragma once

#include "platform/accessibility.h"
#include "platform/linux/input/x11_key_delivery.h"

namespace tamsel::linuxdesk {

/// Text insertion at the caret of the process's focused element, through
/// `ax` (which must outlive it): the route for typed text where no key
/// reaches the process alone. It inserts only into an element whose
/// selected text is settable and that is not a password field.
TextInserter accessibleTyping(platform::Accessibility& ax);

}  // namespace tamsel::linuxdesk
