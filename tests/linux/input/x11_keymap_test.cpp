// Virtual key codes and characters as keysyms.
#include "platform/linux/input/x11_keymap.h"

#include <gtest/gtest.h>

#include "platform/input_events.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace tamsel::linuxdesk {
namespace {

TEST(X11KeymapTest, KeyCodesOfTheKeyTableMeanTheSameKeys) {
  struct Case {
    uint16_t code;
    unsigned long keysym;
  };
  const Case cases[] = {
      {0, XK_a},
      {6, XK_z},
      {8, XK_c},
      {18, XK_1},
      {29, XK_0},
      {24, XK_equal},
      {27, XK_minus},
      {30, XK_bracketright},
      {33, XK_bracketleft},
      {39, XK_apostrophe},
      {41, XK_semicolon},
      {42, XK_backslash},
      {50, XK_grave},
      {36, XK_Return},
      {48, XK_Tab},
      {49, XK_space},
      {51, XK_BackSpace},
      {53, XK_Escape},
      {117, XK_Delete},
      {115, XK_Home},
      {119, XK_End},
      {116, XK_Prior},
      {121, XK_Next},
      {123, XK_Left},
      {124, XK_Right},
      {125, XK_Down},
      {126, XK_Up},
      {122, XK_F1},
      {120, XK_F2},
      {99, XK_F3},
      {118, XK_F4},
      {96, XK_F5},
  };
  for (const auto& c : cases) EXPECT_EQ(keysymForKeyCode(c.code), c.keysym) << "code " << c.code;
  // Codes the layout leaves unnamed.
  EXPECT_EQ(keysymForKeyCode(10), std::nullopt);
  EXPECT_EQ(keysymForKeyCode(52), std::nullopt);
  EXPECT_EQ(keysymForKeyCode(500), std::nullopt);
}

TEST(X11KeymapTest, CodePointsBecomeKeysyms) {
  struct Case {
    char32_t cp;
    std::optional<unsigned long> keysym;
  };
  const Case cases[] = {
      {U'a', 'a'},
      {U'~', '~'},
      {U'\u00e9', 0xe9},
      {U'\u00a0', 0xa0},
      {U'\u20ac', 0x10020ac},
      {U'\U0001F600', 0x101F600},
      {U'\n', XK_Return},
      {U'\r', XK_Return},
      {U'\t', XK_Tab},
      {0x01, std::nullopt},
      {0x85, std::nullopt},
      {0xd800, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(keysymForCodePoint(c.cp), c.keysym) << "U+" << std::hex << int(c.cp);
}

TEST(X11KeymapTest, FlagsPressModifierKeysWithCommandAsControl) {
  using V = std::vector<unsigned long>;
  EXPECT_EQ(modifierKeysyms(0), V{});
  EXPECT_EQ(modifierKeysyms(platform::kFlagCommand), V{XK_Control_L});
  EXPECT_EQ(modifierKeysyms(platform::kFlagCommand | platform::kFlagControl), V{XK_Control_L});
  EXPECT_EQ(modifierKeysyms(platform::kFlagShift | platform::kFlagOption), (V{XK_Shift_L, XK_Alt_L}));
  EXPECT_EQ(modifierKeysyms(platform::kFlagFunction | platform::kFlagCapsLock | platform::kFlagNumericPad),
            V{});
}

TEST(X11KeymapTest, Utf16TextSplitsIntoCodePoints) {
  EXPECT_EQ(codePoints(u"a\u00e9\U0001F600"), (std::vector<char32_t>{U'a', U'\u00e9', U'\U0001F600'}));
  // A pair cut in two (as text chunks may be) gives replacement characters.
  EXPECT_EQ(codePoints(std::u16string(1, char16_t(0xd83d))), (std::vector<char32_t>{0xfffd}));
  EXPECT_EQ(codePoints(std::u16string(1, char16_t(0xde00)) + u"x"), (std::vector<char32_t>{0xfffd, U'x'}));
}

}  // namespace
}  // namespace tamsel::linuxdesk
