#include "main/ax/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::text {
namespace {

// Spelled out so the tests do not depend on how the editor normalises.
const std::string kFlagDE = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // regional indicators D E
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ
const std::string kEAcuteDecomposed = "e\xCC\x81";                               // e + combining acute
const std::string kEAcute = "\xC3\xA9";                                          // precomposed
const std::string kReplacement = "\xEF\xBF\xBD";

struct LengthCase {
  std::string text;
  size_t characters;
};

class LengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthTest, CountsUserPerceivedCharacters) {
  EXPECT_EQ(length(GetParam().text), GetParam().characters) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Characters, LengthTest,
                         ::testing::Values(LengthCase{"", 0}, LengthCase{"plain", 5},
                                           LengthCase{"a\r\nb", 3},  // CR LF is one character
                                           LengthCase{kEAcuteDecomposed + kEAcuteDecomposed, 2},
                                           LengthCase{kFlagDE, 1}, LengthCase{kFlagDE + kFlagDE, 2},
                                           LengthCase{kFamily, 1},
                                           LengthCase{"\xE6\xBC\xA2\xE5\xAD\x97", 2},  // two CJK ideographs
                                           LengthCase{"a\xFF"
                                                      "b",
                                                      3}));

struct CutCase {
  std::string text;
  size_t limit;
  std::string characters;  // prefix(text, limit)
  std::string bytes;       // prefixBytes(text, limit)
};

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, KeepsWholeCharacters) {
  const CutCase& c = GetParam();
  EXPECT_EQ(prefix(c.text, c.limit), c.characters);
  EXPECT_EQ(prefixBytes(c.text, c.limit), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutTest,
    ::testing::Values(CutCase{"abcdef", 3, "abc", "abc"}, CutCase{"abc", 10, "abc", "abc"},
                      CutCase{"abc", 0, "", ""}, CutCase{"ab\r\ncd", 3, "ab\r\n", "ab"},
                      CutCase{kFlagDE + kFlagDE + "x", 1, kFlagDE, ""},
                      CutCase{"a" + kFamily + "b", 2, "a" + kFamily, "a"},
                      CutCase{kEAcuteDecomposed + "x", 1, kEAcuteDecomposed, ""},
                      CutCase{kEAcuteDecomposed + "x", 3, kEAcuteDecomposed + "x", kEAcuteDecomposed},
                      CutCase{"\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2", 7,
                              "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2", "\xE6\xBC\xA2\xE5\xAD\x97"}));

TEST(PrefixTest, LongTitleKeepsItsFirst160Characters) {
  std::string title(500, 'x');
  EXPECT_EQ(prefix(title, 160), std::string(160, 'x'));
  std::string flags;
  for (int i = 0; i < 200; ++i) flags += kFlagDE;
  EXPECT_EQ(length(prefix(flags, 160)), 160u);
  EXPECT_EQ(prefix(flags, 160).size(), 160u * kFlagDE.size());
}

struct TrimCase {
  std::string text;
  std::string trimmed;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesUnicodeWhiteSpaceAndLineBreaks) {
  EXPECT_EQ(trim(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, TrimTest,
    ::testing::Values(TrimCase{" \t\r\n x y \v\f", "x y"}, TrimCase{" \n\t ", ""},
                      TrimCase{"\xC2\xA0no-break\xC2\xA0", "no-break"},  // U+00A0
                      TrimCase{"\xE2\x80\x83"
                               "em\xE3\x80\x80",
                               "em"},                                                // U+2003, U+3000
                      TrimCase{"\xE2\x80\xA8line\xE2\x80\xA9", "line"},              // U+2028, U+2029
                      TrimCase{"\xC2\x85next", "next"},                              // U+0085
                      TrimCase{"\xE2\x80\x8Bzero-width", "\xE2\x80\x8Bzero-width"},  // U+200B is no space
                      TrimCase{"  \xFF  ", kReplacement}));

TEST(TrimmedPrefixTest, TrimsBeforeCutting) {
  EXPECT_EQ(trimmedPrefix("   abcdef  ", 3), "abc");
  EXPECT_EQ(trimmedPrefix("\xC2\xA0" + kFlagDE + kFlagDE, 1), kFlagDE);
  EXPECT_EQ(trimmedPrefix(" \n ", 5), "");
}

TEST(SanitizeTest, ReplacesInvalidSequences) {
  EXPECT_EQ(sanitizeUtf8("a\xFF"
                         "b"),
            "a" + kReplacement + "b");
  EXPECT_EQ(sanitizeUtf8("cut \xE2\x82"), "cut " + kReplacement);
  EXPECT_EQ(sanitizeUtf8("\xC0\xAF"), kReplacement + kReplacement);  // overlong '/'
  EXPECT_EQ(sanitizeUtf8(kReplacement + kFamily), kReplacement + kFamily);
  EXPECT_EQ(prefix("\xFF\xFE"
                   "abc",
                   2),
            kReplacement + kReplacement);
}

struct ContainsCase {
  std::string haystack;
  std::string needle;
  bool ignoringCase;
  bool ignoringCaseAndDiacritics;
};

class ContainsTest : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsTest, Matches) {
  const ContainsCase& c = GetParam();
  EXPECT_EQ(containsIgnoringCase(c.haystack, c.needle), c.ignoringCase) << c.haystack << " / " << c.needle;
  EXPECT_EQ(containsIgnoringCaseAndDiacritics(c.haystack, c.needle), c.ignoringCaseAndDiacritics)
      << c.haystack << " / " << c.needle;
}

INSTANTIATE_TEST_SUITE_P(
    Containment, ContainsTest,
    ::testing::Values(ContainsCase{"Save Document", "document", true, true},
                      ContainsCase{"Save", "saved", false, false}, ContainsCase{"anything", "", false, false},
                      ContainsCase{"Stra\xC3\x9F"
                                   "e",
                                   "STRASSE", true, true},  // sharp s folds
                      ContainsCase{"\xC3\x89"
                                   "COLE",
                                   kEAcute + "cole", true, true},  // É / é
                      ContainsCase{"caf" + kEAcute, "cafe", false, true},
                      ContainsCase{"Caf" + kEAcuteDecomposed + " au lait", "CAF" + kEAcute, true, true},
                      ContainsCase{"na\xC3\xAFve", "NAIVE", false, true},  // ï
                      ContainsCase{"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", true,
                                   true},                               // Cyrillic
                      ContainsCase{"abc", "\xCC\x81", false, false}));  // a lone mark

TEST(EqualsIgnoringCaseTest, ComparesWholeTexts) {
  EXPECT_TRUE(equalsIgnoringCase("Open", "oPEN"));
  EXPECT_FALSE(equalsIgnoringCase("Open", "Opened"));
  EXPECT_TRUE(equalsIgnoringCase("\xC3\x89t\xC3\xA9", kEAcute + "T" + kEAcuteDecomposed));  // Été / éTé
  EXPECT_FALSE(equalsIgnoringCase(kEAcute, "e"));
}

TEST(ControlCharacterTest, FindsCategoryCc) {
  EXPECT_TRUE(hasControlCharacter("a\tb"));
  EXPECT_TRUE(hasControlCharacter("del\x7F"));
  EXPECT_TRUE(hasControlCharacter(kEAcute + "\xC2\x85"));  // U+0085, a C1 control
  EXPECT_FALSE(hasControlCharacter("plain " + kEAcute + kFamily));
}

TEST(Utf16Test, CountsCodeUnits) {
  EXPECT_EQ(toUtf16("a\xF0\x9F\x98\x80"), std::u16string(u"a\U0001F600"));
  EXPECT_EQ(toUtf16("\xFF"), std::u16string(u"\uFFFD"));
}

}  // namespace
}  // namespace tamsel::text
