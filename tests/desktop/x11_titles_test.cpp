// Window titles as X defines their types, checked against xprop: a Latin-1,
// a compound-text or a broken UTF-8 title never spoils the window list.
#include <gtest/gtest.h>

#include "main/frame/json.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"
#include "tests/desktop/support/test_window.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tamsel::desktoptest {
namespace {

class X11TitlesTest : public LinuxPlatformFixture<> {
 protected:
  X11TitlesTest() : LinuxPlatformFixture({.trust = false}) {}
};

TEST_F(X11TitlesTest, TitlesAreDecodedAsTheirTypeSays) {
  auto window = TestWindow::open("titles", 0x336699);
  ASSERT_TRUE(window);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom compound = XInternAtom(d, "COMPOUND_TEXT", False);
  struct Case {
    const char* name;
    Atom property;
    Atom type;
    const char* typeName;  // as xprop reports it
    std::string bytes;
    std::string title;
  };
  const Case cases[] = {
      {"Latin-1 WM_NAME", XA_WM_NAME, XA_STRING, "STRING", "Caf\xE9 cr\xE8me", "Caf\xC3\xA9 cr\xC3\xA8me"},
      {"compound-text WM_NAME", XA_WM_NAME, compound, "COMPOUND_TEXT", "Na\xEFve", "Na\xC3\xAFve"},
      {"broken _NET_WM_NAME", netName, utf8, "UTF8_STRING", "caf\xC3", "caf\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XDeleteProperty(d, window->id(), netName);
    XChangeProperty(d, window->id(), c.property, c.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(c.bytes.data()), static_cast<int>(c.bytes.size()));
    XSync(d, False);
    const char* propertyName = c.property == XA_WM_NAME ? "WM_NAME" : "_NET_WM_NAME";
    auto seen = commandOutput("xprop -id " + std::to_string(window->id()) + " " + propertyName);
    ASSERT_TRUE(seen);
    EXPECT_NE(seen->find(std::string(propertyName) + "(" + c.typeName + ")"), std::string::npos) << *seen;
    std::optional<std::string> title;
    ASSERT_TRUE(eventually([&] {
      auto list = platform_->windowServer->windowList(true);
      if (!list) return false;
      Json all = Json::array();
      for (const auto& w : *list) {
        all.push_back(w.title.value_or(""));
        if (w.number == static_cast<int64_t>(window->id())) title = w.title;
      }
      // Every entry is text a reply can carry.
      EXPECT_NO_THROW((void)all.dump());
      return title == c.title;
    })) << title.value_or("(none)");
  }
  XCloseDisplay(d);
}

}  // namespace
}  // namespace tamsel::desktoptest
