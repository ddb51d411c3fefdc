/*
 * Converts between UTF-16 code units and generalised UTF-8, in which a lone surrogate keeps its
 * own three-byte form. Encoding joins surrogate pairs first, so a lone surrogate is the one
 * ill-formed thing it writes. Decoding is strict the other way: it refuses malformed bytes and
 * separately encoded pairs, and answers only when it met a surrogate standing alone.
 */
#include "platform/sim/utf16_units.h"

namespace tamsel::sim {
namespace {

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isHigh(uint32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u < 0xE000; }

// One code point (surrogates included) from generalised UTF-8 at `i`;
// false for bytes no code point gives.
bool decodeOne(const std::string& s, size_t& i, uint32_t* cp) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  uint8_t c = b(i);
  if (c < 0x80) {
    *cp = c;
    i += 1;
    return true;
  }
  // Continuation bytes and the leads C0 and C1 get length 0. Leads F5 to FF fall into the
  // three-byte branch and are turned away on the next line.
  size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (len == 0 || (len == 3 && c >= 0xF0)) return false;
  for (size_t k = 1; k < len; ++k)
    if (!cont(i + k)) return false;
  uint32_t v = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < len; ++k) v = (v << 6) | (b(i + k) & 0x3F);
  // The least value that needs this length. E0 82 A9 decodes to 0xA9, below 0x800, so it is
  // refused.
  const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (v < least || v > 0x10FFFF) return false;  // overlong or beyond Unicode
  *cp = v;
  i += len;
  return true;
}

}  // namespace

std::string fromUtf16Units(const std::vector<uint16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (isHigh(u) && i + 1 < units.size() && isLow(units[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as four bytes.
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::optional<std::vector<uint16_t>> illFormedUtf16Units(const std::string& text) {
  std::vector<uint16_t> units;
  bool lone = false;
  uint32_t previous = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    if (!decodeOne(text, i, &cp)) return std::nullopt;
    // An encoded pair would decode to a different string: not ours.
    if (isLow(cp) && isHigh(previous)) return std::nullopt;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
      // Cleared so that a high surrogate before this character does not seem to pair with a low
      // one after it.
      previous = 0;
      continue;
    }
    if (isHigh(cp) || isLow(cp)) lone = true;
    units.push_back(static_cast<uint16_t>(cp));
    previous = cp;
  }
  if (!lone) return std::nullopt;
  return units;
}

}  // namespace tamsel::sim
