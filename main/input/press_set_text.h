#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel::input {

/// Performs the element's own action, the first of "AXPress", "AXConfirm",
/// "AXPick", "AXShowMenu" it offers, else selects or focuses it. Answers
/// {"action": name, "select" or "focus"}. Throws the element resolution's
/// failures, "ELEMENT_GONE", "NOT_PRESSABLE", the target validation's, or
/// for a bound request whose call failed "ACTION_UNCERTAIN".
Json press(platform::Pid pid, int64_t id, std::optional<int64_t> observation, const Json& request);

/// Sets the field's value without moving the focus, or, when it refuses
/// the value, focuses it and types the text. Answers {"method": "value" or "typed"}. Throws the element
/// resolution's failures, "ELEMENT_GONE", "SECURE_FIELD", the target
/// validation's, "ACTION_UNCERTAIN" for a bound request whose write failed,
/// "NOT_EDITABLE" when the field refuses the value and does not take the
/// keyboard focus, and typeText's failures.
Json setText(platform::Pid pid, int64_t id, std::optional<int64_t> observation, const std::string& text,
             const Json& request);

}  // namespace tamsel::input
