// X title decoding: STRING, COMPOUND_TEXT and UTF8_STRING.
#include "platform/linux/x11/text.h"

#include <gtest/gtest.h>

namespace tamsel::linuxdesk {
namespace {

// Each case gives the raw property bytes, the encoding they arrive in and the UTF-8 they must
// become.
TEST(X11TextTest, PropertyTextIsDecodedAsItsTypeSays) {
  struct Case {
    const char* name;
    std::string bytes;
    XTextEncoding encoding;
    std::string text;
  };
  // U+FFFD in UTF-8. Invalid input gets one mark for each part that cannot be read: the overlong
  // C0 AF gives two, the surrogate ED A0 80 three, but a lone lead byte at the end just one.
  const std::string fffd = "\xEF\xBF\xBD";
  // In COMPOUND_TEXT, ESC % G starts UTF-8 and ESC % @ ends it, so the E9 after it is Latin-1
  // again. ESC $ ( B selects an unread set whose two bytes give two marks, until ESC ( B makes z
  // readable.
  const Case cases[] = {
      {"Latin-1 STRING", "Caf\xE9 \xA9", XTextEncoding::Latin1, "Caf\xC3\xA9 \xC2\xA9"},
      {"ASCII STRING", "Editor", XTextEncoding::Latin1, "Editor"},
      {"valid UTF8_STRING", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", XTextEncoding::Utf8,
       "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"cut UTF8_STRING", "caf\xC3", XTextEncoding::Utf8, "caf" + fffd},
      {"stray bytes",
       "a\xFF\xFE"
       "b",
       XTextEncoding::Utf8, "a" + fffd + fffd + "b"},
      {"overlong slash", "\xC0\xAF", XTextEncoding::Utf8, fffd + fffd},
      {"surrogate", "\xED\xA0\x80", XTextEncoding::Utf8, fffd + fffd + fffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", XTextEncoding::Utf8, fffd + fffd + fffd + fffd},
      {"COMPOUND_TEXT, Latin-1 right half", "Caf\xE9", XTextEncoding::CompoundText, "Caf\xC3\xA9"},
      {"COMPOUND_TEXT, UTF-8 segment", "a\x1b%G\xE2\x82\xAC\x1b%@\xE9", XTextEncoding::CompoundText,
       "a\xE2\x82\xAC\xC3\xA9"},
      {"COMPOUND_TEXT, a set we do not read", "a\x1b$(B\x30\x21\x1b(Bz", XTextEncoding::CompoundText,
       "a" + fffd + fffd + "z"},
      {"COMPOUND_TEXT, cut escape", "ab\x1b%", XTextEncoding::CompoundText, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeXText(nullptr, c.bytes, c.encoding), c.text) << c.name;
}

TEST(X11TextTest, TypeChoosesTheEncoding) {
  constexpr XAtom STRING = 31, UTF8 = 300, COMPOUND = 301;
  EXPECT_EQ(encodingOf(STRING, UTF8), XTextEncoding::Latin1);
  EXPECT_EQ(encodingOf(UTF8, UTF8), XTextEncoding::Utf8);
  EXPECT_EQ(encodingOf(COMPOUND, UTF8), XTextEncoding::CompoundText);
  // With no UTF8_STRING atom (0), 300 matches nothing and falls through to compound text.
  EXPECT_EQ(encodingOf(UTF8, 0), XTextEncoding::CompoundText);
}

}  // namespace
}  // namespace tamsel::linuxdesk
