// The core's virtual key codes and characters as X keysyms and keycodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::linuxdesk {

/// The X keysym of a virtual key code of the core's key table (the codes of
/// an ANSI keyboard); none for codes without a counterpart.
std::optional<unsigned long> keysymForKeyCode(uint16_t keyCode);

/// The keysym that types this Unicode code point: Latin-1 keysyms as
/// themselves, line breaks as Return, tab as Tab, other control characters
/// none, everything else the Unicode keysym range.
std::optional<unsigned long> keysymForCodePoint(char32_t cp);

/// The modifier keys (keysyms) that stand for these event flags, in press
/// order. The command flag becomes Control, as shortcuts are on Linux;
/// function, caps-lock, help and keypad flags press nothing.
std::vector<unsigned long> modifierKeysyms(uint64_t flags);

/// Code points of UTF-16 text; a lone surrogate becomes U+FFFD.
std::vector<char32_t> codePoints(const std::u16string& text);

}  // namespace tamsel::linuxdesk
