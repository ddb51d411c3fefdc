#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel::input {

/// Lower-case key names to virtual key codes (69 entries).
extern const std::map<std::string, uint16_t> KEYCODES;
/// Lower-case modifier names to event flag masks (8 entries).
extern const std::map<std::string, uint64_t> MODIFIERS;

/// UTF-16 units per typed chunk, and the pause after each chunk.
constexpr size_t TYPE_CHUNK_UNITS = 16;
constexpr double TYPE_CHUNK_PAUSE_SECONDS = 0.008;

/// Throws "SECURE_FIELD" when the process's focused element is a password field.
void requireFocusNotSecure(platform::Pid pid);

/// Types the text into whatever has keyboard focus in the process, in
/// chunks cut between user-perceived characters. Throws "SECURE_FIELD";
/// "EVENT_FAILED" when an event cannot be made (chunks already posted stay
/// posted), or, when no route reaches the process alone, "EVENT_FAILED"
/// forced "not_delivered" before anything went out and "uncertain" after.
void typeText(platform::Pid pid, const std::string& text);

/// Presses one key with modifiers (names in any case; the last key named
/// wins). Throws "KEY_UNKNOWN", "KEY_MISSING", "SECURE_FIELD" before any
/// event, and "EVENT_FAILED" as typeText does. Answers the empty map.
Json key(platform::Pid pid, const std::vector<std::string>& keys);

/// Inserts the text at the focused element's selection and checks that it
/// arrived: {"method": "inserted", "delivery": "delivered_verified"}. None
/// when the field cannot take an insertion, so the caller types instead.
/// Throws "SECURE_FIELD", or "ACTION_UNCERTAIN" (forced "uncertain") when
/// the field changed but does not show the text.
std::optional<Json> insertText(platform::Pid pid, const std::string& text);

}  // namespace tamsel::input
