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
/// chunks cut between user-perceived characters; every chunk goes to the
/// window the first one went to. Throws "SECURE_FIELD"; "EVENT_FAILED" when
/// an event cannot be made (chunks already posted stay posted), or, when no
/// route reaches the process alone, "EVENT_FAILED" forced "not_delivered"
/// before anything went out and "uncertain" after; "ACTION_UNCERTAIN"
/// (forced "uncertain") when another window of the process took the keys
/// or the window went away, nothing more being sent. Failures after
/// something went out carry "typedCharacters": the characters sent before.
void typeText(platform::Pid pid, const std::string& text);

/// One key with its modifiers, as `key` presses it.
struct KeyChord {
  uint16_t code = 0;
  uint64_t flags = 0;
  /// A name is one character or "space": the key may type into the field.
  bool typesCharacter = false;
};
/// The key and modifiers the names (any case) make; the last key named
/// wins. Throws "KEY_UNKNOWN" (the lower-cased name) or "KEY_MISSING".
KeyChord keyChord(const std::vector<std::string>& keys);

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
