#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::text {

/// Every cut, trim and comparison of interface text goes through here.
/// Strings are UTF-8; invalid sequences are treated as U+FFFD.

/// Trims Unicode white space and line breaks at both ends.
std::string trim(std::string_view s);
/// trim, then prefix: the first `limit` characters of the trimmed text.
std::string trimmedPrefix(std::string_view s, size_t limit);
/// Number of user-perceived characters (grapheme clusters).
size_t length(std::string_view s);
/// The first `limit` user-perceived characters.
std::string prefix(std::string_view s, size_t limit);
/// The longest prefix of whole user-perceived characters within `maxBytes` bytes.
std::string prefixBytes(std::string_view s, size_t maxBytes);
/// Case-insensitive containment (localized, as a person reads it). As on the
/// platform, an empty needle is never contained.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);
/// Case- and diacritic-insensitive containment.
bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);
/// Case-insensitive equality.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
/// Replaces invalid UTF-8 sequences with U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);
/// Whether the text holds a control character (Unicode category Cc).
bool hasControlCharacter(std::string_view s);
/// UTF-16 code units of the text.
std::u16string toUtf16(std::string_view s);
/// The text in UTF-16 runs of at most `maxUnits` units, cut only between
/// user-perceived characters; a single character longer than that is a run
/// of its own. Empty text gives no run.
std::vector<std::u16string> utf16Chunks(std::string_view s, size_t maxUnits);
/// Lower case, as a person reads it (full Unicode case mapping, root locale).
std::string lower(std::string_view s);

}  // namespace tamsel::text
