// Typing by insertion: text put in at an editable text's caret, replacing its selection, as typed keys would.
#pragma once

#include <string>

#include "platform/linux/dbus/atspi_bus.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// Puts UTF-8 text in at the object's caret, replacing its selection, and
/// moves the caret past it; lengths counted as the toolkit counts them.
/// CannotComplete when the field may have changed without taking the text
/// (the selection deleted, the insertion refused or timed out); other
/// failures leave the text as it was.
platform::AXStatus insertAtCaret(ObjectReader& reader, const ObjectRef& obj, const std::string& text,
                                 int timeoutMs);

}  // namespace tamsel::linuxdesk
