// Toolkits told from process maps, and their key routes.
#include "platform/linux/input/key_routes.h"

#include <gtest/gtest.h>

namespace tamsel::linuxdesk {
namespace {

TEST(KeyRoutesTest, TheToolkitIsTheGuiLibraryTheProcessMapped) {
  const std::string gtk3 = "7f1 r-xp 00000000 08:01 1 /usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32\n";
  const std::string gtk4 = "7f1 r-xp 00000000 08:01 1 /usr/lib/x86_64-linux-gnu/libgtk-4.so.1.800.3\n";
  const std::string qt5 = "7f1 r-xp 00000000 08:01 1 /usr/lib/x86_64-linux-gnu/libQt5Gui.so.5.15.8\n";
  const std::string qt5Core = "7f1 r-xp 00000000 08:01 1 /usr/lib/x86_64-linux-gnu/libQt5Core.so.5.15.8\n";
  struct Case {
    std::string maps;
    Toolkit expected;
  };
  const Case cases[] = {
      {gtk3, Toolkit::Gtk3},
      {gtk4, Toolkit::Gtk4},
      {qt5, Toolkit::Qt5},
      // A GTK application that loads Qt's core library for a plugin is still GTK.
      {gtk3 + qt5Core, Toolkit::Gtk3},
      // A Qt application with the GTK platform theme draws with Qt.
      {gtk3 + qt5, Toolkit::Qt5},
      {"7f1 r-xp 00000000 08:01 1 /usr/lib/libX11.so.6\n", Toolkit::Other},
      {"", Toolkit::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(toolkitFromMaps(c.maps), c.expected) << c.maps;
}

TEST(KeyRoutesTest, OnlyToolkitsShownToTakeSentKeysGetThem) {
  EXPECT_TRUE(keyRoutesFor(Toolkit::Gtk3).windowEvents);
  EXPECT_TRUE(keyRoutesFor(Toolkit::Qt5).windowEvents);
  EXPECT_FALSE(keyRoutesFor(Toolkit::Gtk4).windowEvents);
  EXPECT_FALSE(keyRoutesFor(Toolkit::Other).windowEvents);
  // Qt counts text offsets in UTF-16 units, GTK in characters.
  EXPECT_TRUE(keyRoutesFor(Toolkit::Qt5).utf16Offsets);
  EXPECT_FALSE(keyRoutesFor(Toolkit::Gtk3).utf16Offsets);
}

TEST(KeyRoutesTest, AProcessThatIsGoneHasNoToolkit) {
  EXPECT_EQ(processToolkit(-1), Toolkit::Other);
  EXPECT_EQ(processToolkit(0), Toolkit::Other);
  EXPECT_EQ(processToolkit(0x7ffffff0), Toolkit::Other);
}

}  // namespace
}  // namespace tamsel::linuxdesk
