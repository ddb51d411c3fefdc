// Menu shortcut texts of GTK and Qt, as a table.
#include "platform/linux/atspi/key_bindings.h"

#include <gtest/gtest.h>

namespace tamsel::linuxdesk {
namespace {

// Each table row feeds one toolkit's binding text to menuKeyBinding and compares the character,
// key code and modifier bits that come back. The second test also passes the menu label, which
// decides whether an Alt letter is a mnemonic or a shortcut. The third holds texts that must give
// no result at all.
TEST(AtspiKeyBindings, GtkAndQtBindingsBecomeTheCoresShortcut) {
  struct Row {
    const char* binding;
    std::optional<std::string> character;
    std::optional<uint16_t> virtualKey;
    // Shift gives 1, Alt 2 and Super 16; Control or Primary gives no bit, and 8 marks its absence.
    // So "Alt+F4" is 2 | 8, while "Ctrl+Shift+S" is 1.
    int modifiers;
  };
  const Row rows[] = {
      {"s;<Alt>f:s;<Primary>s", "S", 1, 0},  // GTK: mnemonic, path, accelerator
      {"w;<Alt>f:w;<Primary><Shift>n", "N", 45, 1},
      {"o;<Alt>e:r:o;<Primary><Alt>u", "U", 32, 2},
      {"l;<Alt>e:l;<Primary><Shift>Delete", std::nullopt, 117, 1},  // forward delete, not backspace
      {"u;<Alt>e:m:u;<Alt>Up", std::nullopt, 126, 2 | 8},
      {"<Control>q", "Q", 12, 0},
      {"F5", std::nullopt, 96, 8},
      {"<Super>e", "E", 14, 16 | 8},
      {"Ctrl+S", "S", 1, 0},  // Qt
      {"Ctrl+Shift+S", "S", 1, 1},
      {"Ctrl++", "+", std::nullopt, 0},
      {"Alt+F4", std::nullopt, 118, 2 | 8},
      {"Del", std::nullopt, 117, 8},
      {"<Primary>plus", "+", std::nullopt, 0},
  };
  for (const auto& row : rows) {
    auto got = menuKeyBinding(row.binding);
    ASSERT_TRUE(got.has_value()) << row.binding;
    EXPECT_EQ(got->character, row.character) << row.binding;
    EXPECT_EQ(got->virtualKey, row.virtualKey) << row.binding;
    EXPECT_EQ(got->modifiers, row.modifiers) << row.binding;
  }
}

TEST(AtspiKeyBindings, QtMnemonicsAreNotShortcuts) {
  EXPECT_FALSE(menuKeyBinding("Alt+A", "Save As...").has_value());
  EXPECT_FALSE(menuKeyBinding("Alt+F", "File").has_value());
  // Z does not occur in "Save As...", so Alt+Z cannot be its mnemonic. Ctrl+A below stays a
  // shortcut although the label has an A.
  auto real = menuKeyBinding("Alt+Z", "Save As...");
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->modifiers, 2 | 8);
  EXPECT_TRUE(menuKeyBinding("Ctrl+A", "Save As...").has_value());
}

TEST(AtspiKeyBindings, BindingsWithoutAnAcceleratorGiveNone) {
  for (const char* binding :
       {"", "h;<Alt>f:e:h;", "l;<Alt>f:l;", "<Control", "Ctrl+", "Frobnicate+S", "NoSuchKey"}) {
    EXPECT_FALSE(menuKeyBinding(binding).has_value()) << binding;
  }
}

}  // namespace
}  // namespace tamsel::linuxdesk
