#include "main/ax/unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace tamsel::text {
namespace {

// Most interface text is ASCII; those paths never touch ICU.
bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view asciiTrimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isAsciiSpace(s[b])) ++b;
  while (e > b && isAsciiSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// In ASCII every byte is its own character except CR LF, which is one.
size_t asciiPrefixEnd(std::string_view s, size_t limit) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < limit; ++count) {
    i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
  }
  return i;
}

// One character-boundary iterator per thread: creating one costs far more
// than using it.
icu::BreakIterator* graphemes() {
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return it.get();
}

// Calls fn(end) for each character boundary after the start of valid UTF-8
// text, until fn returns false. Byte offsets.
template <typename F>
void forEachBoundary(std::string_view valid, F&& fn) {
  icu::BreakIterator* it = graphemes();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status);
  if (it == nullptr || U_FAILURE(status)) {
    // No iterator: fall back to code points so text is still never split mid-sequence.
    utext_close(ut);
    const auto* p = reinterpret_cast<const uint8_t*>(valid.data());
    int32_t n = static_cast<int32_t>(valid.size());
    for (int32_t i = 0; i < n;) {
      U8_FWD_1(p, i, n);
      if (!fn(static_cast<size_t>(i))) return;
    }
    return;
  }
  it->setText(ut, status);
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    if (!fn(static_cast<size_t>(b))) break;
  }
  // Detach so the iterator holds no pointer into the caller's text.
  it->setText(icu::UnicodeString());
  utext_close(ut);
}

icu::UnicodeString normalized(const icu::UnicodeString& u, bool nfd) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n =
      nfd ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return u;
  icu::UnicodeString out = n->normalize(u, status);
  return U_FAILURE(status) ? u : out;
}

// Folded case in composed form: canonically equivalent spellings compare equal.
icu::UnicodeString caseKey(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return normalized(u, false);
}

// Folded case with the combining marks removed.
icu::UnicodeString bareKey(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.foldCase(U_FOLD_CASE_DEFAULT);
  icu::UnicodeString decomposed = normalized(u, true);
  icu::UnicodeString out;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    i += U16_LENGTH(c);
  }
  return out;
}

bool asciiContainsIgnoringCase(std::string_view hay, std::string_view needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return asciiLower(a) == asciiLower(b); });
  return it != hay.end();
}

}  // namespace

std::string sanitizeUtf8(std::string_view bytes) {
  if (isAscii(bytes) || isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t n = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < n;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT_OR_FFFD(p, i, n, c);
    // A genuine U+FFFD and a replaced sequence come out the same.
    if (c == 0xFFFD) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  return out;
}

std::string trim(std::string_view s) {
  if (isAscii(s)) {
    return std::string(asciiTrimmed(s));
  }
  std::string valid = sanitizeUtf8(s);
  const auto* p = reinterpret_cast<const uint8_t*>(valid.data());
  int32_t n = static_cast<int32_t>(valid.size());
  int32_t b = 0;
  while (b < n) {
    int32_t next = b;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    if (!u_isUWhiteSpace(c)) break;
    b = next;
  }
  int32_t e = n;
  while (e > b) {
    int32_t prev = e;
    UChar32 c;
    U8_PREV(p, 0, prev, c);
    if (!u_isUWhiteSpace(c)) break;
    e = prev;
  }
  return valid.substr(static_cast<size_t>(b), static_cast<size_t>(e - b));
}

std::string trimmedPrefix(std::string_view s, size_t limit) {
  if (isAscii(s)) {
    std::string_view t = asciiTrimmed(s);
    return std::string(t.substr(0, t.size() <= limit ? t.size() : asciiPrefixEnd(t, limit)));
  }
  return prefix(trim(s), limit);
}

size_t length(std::string_view s) {
  if (isAscii(s)) {
    size_t crlf = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i) crlf += (s[i] == '\r' && s[i + 1] == '\n') ? 1 : 0;
    return s.size() - crlf;
  }
  std::string valid = sanitizeUtf8(s);
  size_t count = 0;
  forEachBoundary(valid, [&](size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string prefix(std::string_view s, size_t limit) {
  // A character has at least one byte, so a short text is whole.
  if (s.size() <= limit) return sanitizeUtf8(s);
  if (isAscii(s)) return std::string(s.substr(0, asciiPrefixEnd(s, limit)));
  std::string valid = sanitizeUtf8(s);
  if (limit == 0) return std::string();
  size_t end = valid.size(), count = 0;
  forEachBoundary(valid, [&](size_t b) {
    if (++count < limit) return true;
    end = b;
    return false;
  });
  valid.resize(end);
  return valid;
}

std::string prefixBytes(std::string_view s, size_t maxBytes) {
  if (isAscii(s)) {
    if (s.size() <= maxBytes) return std::string(s);
    size_t end = maxBytes;
    if (end > 0 && s[end - 1] == '\r' && s[end] == '\n') --end;
    return std::string(s.substr(0, end));
  }
  std::string valid = sanitizeUtf8(s);
  if (valid.size() <= maxBytes) return valid;
  size_t end = 0;
  forEachBoundary(valid, [&](size_t b) {
    if (b > maxBytes) return false;
    end = b;
    return true;
  });
  valid.resize(end);
  return valid;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return false;
  if (isAscii(haystack) && isAscii(needle)) return asciiContainsIgnoringCase(haystack, needle);
  return caseKey(haystack).indexOf(caseKey(needle)) >= 0;
}

bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return false;
  if (isAscii(haystack) && isAscii(needle)) return asciiContainsIgnoringCase(haystack, needle);
  icu::UnicodeString n = bareKey(needle);
  // A needle made only of marks is empty once they are gone.
  if (n.isEmpty()) return false;
  return bareKey(haystack).indexOf(n) >= 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
  }
  return caseKey(a) == caseKey(b);
}

bool hasControlCharacter(std::string_view s) {
  if (isAscii(s)) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c < 0x20 || c == 0x7F; });
  }
  std::string valid = sanitizeUtf8(s);
  const auto* p = reinterpret_cast<const uint8_t*>(valid.data());
  int32_t n = static_cast<int32_t>(valid.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (u_charType(c) == U_CONTROL_CHAR) return true;
  }
  return false;
}

std::u16string toUtf16(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<size_t>(u.length()));
}

std::vector<std::u16string> utf16Chunks(std::string_view s, size_t maxUnits) {
  std::vector<std::u16string> chunks;
  std::u16string run;
  auto addCharacter = [&](std::string_view character) {
    std::u16string units = toUtf16(character);
    if (!run.empty() && run.size() + units.size() > maxUnits) chunks.push_back(std::move(run)), run.clear();
    run += units;
  };
  std::string valid = sanitizeUtf8(s);
  size_t start = 0;
  if (isAscii(valid)) {
    while (start < valid.size()) {
      size_t size = asciiPrefixEnd(std::string_view(valid).substr(start), 1);
      addCharacter(std::string_view(valid).substr(start, size));
      start += size;
    }
  } else {
    forEachBoundary(valid, [&](size_t end) {
      addCharacter(std::string_view(valid).substr(start, end - start));
      start = end;
      return true;
    });
  }
  if (!run.empty()) chunks.push_back(std::move(run));
  return chunks;
}

std::string lower(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace tamsel::text
