#pragma once

// Editing a simulated text field's value where its selection is.

#include <string>

#include "platform/sim/desktop.h"

namespace tamsel::sim {

/// Puts text into a field's "AXValue" where its "AXSelectedTextRange" says
/// (UTF-16 units, as the platform counts), replacing the selection; at the
/// end when the field has no range. Moves the range behind the new text.
void insertAtSelection(Node& field, const std::u16string& text);

/// Selects the field's whole text.
void selectAll(Node& field);

/// Deletes the selection, or the character before the caret.
void deleteBackward(Node& field);

std::string toUtf8(const std::u16string& s);
std::u16string toUtf16(const std::string& s);

}  // namespace tamsel::sim
