/*
 * Edits the text of a simulated field through its attributes and converts between UTF-8 and
 * UTF-16. Attributes hold UTF-8, but ranges count UTF-16 units, so each edit decodes the value,
 * works on units and, if the text changes, encodes it again. Ill-formed input turns into U+FFFD
 * instead of failing.
 */
#include "platform/sim/text_edit.h"

#include <algorithm>

namespace tamsel::sim {
namespace {

std::u16string valueOf(const Node& n) {
  auto it = n.attributes.find("AXValue");
  return it != n.attributes.end() && it->second.asString() ? toUtf16(*it->second.asString())
                                                           : std::u16string();
}

// The selection clamped into the text; the end of the text when unknown.
platform::Range selectionOf(const Node& n, size_t size) {
  auto it = n.attributes.find("AXSelectedTextRange");
  if (it == n.attributes.end() || !it->second.asRange()) return {static_cast<long long>(size), 0};
  platform::Range r = *it->second.asRange();
  long long len = static_cast<long long>(size);
  // The location is clamped first because the length limit depends on it. With 5 units, {3, 10}
  // becomes {3, 2} and {9, 2} becomes {5, 0}. The replace and erase calls rely on this, as they
  // throw for a start beyond the end.
  r.location = std::clamp(r.location, 0LL, len);
  r.length = std::clamp(r.length, 0LL, len - r.location);
  return r;
}

void store(Node& n, const std::u16string& text, long long caret) {
  n.attributes["AXValue"] = toUtf8(text);
  // Selection attributes are updated only where the field already has them; a field without a
  // range keeps being edited at its end.
  if (n.attributes.count("AXSelectedTextRange"))
    n.attributes["AXSelectedTextRange"] = platform::Range{caret, 0};
  if (n.attributes.count("AXSelectedText")) n.attributes["AXSelectedText"] = "";
}

}  // namespace

void insertAtSelection(Node& field, const std::u16string& text) {
  std::u16string value = valueOf(field);
  platform::Range r = selectionOf(field, value.size());
  // With "hello", range {1, 3} and text "X", the value becomes "hXo" and the caret 2.
  value.replace(static_cast<size_t>(r.location), static_cast<size_t>(r.length), text);
  store(field, value, r.location + static_cast<long long>(text.size()));
}

void selectAll(Node& field) {
  std::u16string value = valueOf(field);
  // Unlike store, this creates the range if it is missing, so the next insertion replaces the
  // whole text.
  field.attributes["AXSelectedTextRange"] = platform::Range{0, static_cast<long long>(value.size())};
  if (field.attributes.count("AXSelectedText")) field.attributes["AXSelectedText"] = toUtf8(value);
}

void deleteBackward(Node& field) {
  std::u16string value = valueOf(field);
  platform::Range r = selectionOf(field, value.size());
  // An existing selection is erased as it is; a caret at 0 erases nothing.
  if (r.length == 0 && r.location > 0) {
    size_t back = 1;
    char16_t last = value[static_cast<size_t>(r.location) - 1];
    if (last >= 0xDC00 && last < 0xE000 && r.location >= 2) back = 2;  // a surrogate pair
    r.location -= static_cast<long long>(back);
    r.length = static_cast<long long>(back);
  }
  value.erase(static_cast<size_t>(r.location), static_cast<size_t>(r.length));
  store(field, value, r.location);
}

std::string toUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string toUtf16(const std::string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    uint32_t c = 0xFFFD;
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      ++i;
    } else {
      c = n == 1 ? b : b & (0x7F >> n);
      bool ok = true;
      for (size_t k = 1; k < n; ++k) {
        unsigned char cont = static_cast<unsigned char>(s[i + k]);
        ok = ok && (cont & 0xC0) == 0x80;
        c = (c << 6) | (cont & 0x3F);
      }
      // Only the lead byte is consumed, so C3 41 yields U+FFFD and then "A".
      if (!ok) c = 0xFFFD, n = 1;
      i += n;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace tamsel::sim
