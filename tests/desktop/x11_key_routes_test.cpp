// Keyboard input for an application in the background, with the user's own
// window holding the focus: each toolkit gets its keys through a route that
// reaches it alone, or none are sent. The user's window must see nothing
// either way. Effects are read back by pyatspi.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/input/accessible_typing.h"
#include "platform/linux/input/x11_key_delivery.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"
#include "tests/desktop/support/test_window.h"

namespace tamsel::desktoptest {
namespace {

using linuxdesk::KeyRoute;
using platform::KeyEvent;
using platform::KeyPost;

std::optional<std::string> probe(platform::Pid pid, const std::string& args) {
  auto out = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_probe.py " +
                           std::to_string(pid) + " " + args + " 2>/dev/null");
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

struct Toolkit {
  const char* name;
  const char* program;
  KeyRoute textRoute;          ///< measured: how typed text reaches it in the background
  KeyRoute keyRoute;           ///< measured: how a key combination does
  bool frontKeysShown = true;  ///< measured: keys through the focus show in its entry
  bool insertion = true;       ///< measured: the focused entry takes insertion at the caret
};

const Toolkit kToolkits[] = {
    {"gtk3", "gtk3-widget-factory", KeyRoute::WindowEvent, KeyRoute::WindowEvent},
    // Takes keys from the input extension alone, and shows no focused object while inactive.
    {"gtk4", "gtk4-widget-factory", KeyRoute::Unrouted, KeyRoute::Unrouted},
    // Its focused line edit is not found through the accessibility backend, so insertion refuses.
    {"qt5", "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/widgets/lineedits/lineedits",
     KeyRoute::WindowEvent, KeyRoute::WindowEvent, true, false},
};

class KeyRoutesTest : public LinuxPlatformFixture<::testing::TestWithParam<Toolkit>> {
 protected:
  KeyRoutesTest() : LinuxPlatformFixture({.pyatspi = true}) {}

  void SetUp() override {
    LinuxPlatformFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // GTK 4 registers with the accessibility registry only once it has drawn,
    // which its GL renderer can put off for minutes on a loaded machine.
    setenv("GSK_RENDERER", "cairo", 1);
    setenv("QT_ACCESSIBILITY", "1", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    app_ = DesktopApp::start(GetParam().program);
    ASSERT_TRUE(app_);
    ASSERT_NE(app_->waitForWindow(), 0u);
    ASSERT_TRUE(eventually(
        [&] {
          auto out = probe(pid(), "focus-entry");
          if (out && out->rfind("index ", 0) == 0) entry_ = out->substr(6, out->find('\n') - 6);
          return out && out->size() >= 2 && out->substr(out->size() - 2) == "ok";
        },
        90))
        << "no editable text found through the accessibility bus";
    x_ = std::make_shared<linuxdesk::X11Connection>();
    keys_ = std::make_unique<linuxdesk::X11KeyDelivery>(
        x_, linuxdesk::accessibleTyping(*platform_->accessibility));
    user_ = TestWindow::open("the user's window", 0x336699);
    ASSERT_TRUE(user_);
    ASSERT_TRUE(user_->focus());
    user_->events(0.3);
  }

  platform::Pid pid() const { return app_->pid(); }
  std::optional<std::string> entryText() { return probe(pid(), "entry-text " + entry_); }

  KeyPost tap(const KeyEvent& e) {
    KeyPost down = keys_->post(pid(), e);
    KeyEvent up = e;
    up.down = false;
    KeyPost released = keys_->post(pid(), up);
    EXPECT_EQ(released, down) << "the release answers as its press did";
    return down;
  }

  std::unique_ptr<DesktopApp> app_;
  std::shared_ptr<linuxdesk::X11Connection> x_;
  std::unique_ptr<linuxdesk::X11KeyDelivery> keys_;
  std::unique_ptr<TestWindow> user_;
  std::string entry_ = "0";  ///< which editable text the probe reads
};

TEST_P(KeyRoutesTest, BackgroundInputReachesTheTargetAloneOrNotAtAll) {
  const Toolkit& tk = GetParam();
  const std::string typed = "h\u00e9llo w\u00f6rld \U0001F600";
  KeyPost text = tap({0, true, 0, u"h\u00e9llo w\u00f6rld \U0001F600"});
  EXPECT_EQ(keys_->lastRoute(), tk.textRoute) << linuxdesk::keyRouteName(keys_->lastRoute());
  if (tk.textRoute == KeyRoute::Unrouted) {
    EXPECT_EQ(text, KeyPost::NoRoute);
  } else {
    EXPECT_EQ(text, KeyPost::Posted);
    EXPECT_TRUE(eventually([&] { return entryText() == quoted(typed); }, 10))
        << "the entry holds " << entryText().value_or("(unreadable)");
  }

  // Select all, then typing replaces the selection.
  KeyPost selectAll = tap({0, true, platform::kFlagCommand, {}});
  EXPECT_EQ(keys_->lastRoute(), tk.keyRoute) << linuxdesk::keyRouteName(keys_->lastRoute());
  if (tk.keyRoute == KeyRoute::Unrouted) {
    EXPECT_EQ(selectAll, KeyPost::NoRoute);
  } else {
    EXPECT_EQ(selectAll, KeyPost::Posted);
    pauseSeconds(0.3);
    EXPECT_EQ(tap({0, true, 0, u"Z"}), KeyPost::Posted);
    EXPECT_TRUE(eventually([&] { return entryText() == quoted("Z"); }, 10))
        << "the entry holds " << entryText().value_or("(unreadable)");
  }
  EXPECT_TRUE(user_->events(1).empty()) << "keys for the target reached the user's window";
}

TEST_P(KeyRoutesTest, InFrontEveryToolkitTakesTheKeysThroughTheFocus) {
  ASSERT_TRUE(platform_->workspace->activate(pid()));
  ASSERT_TRUE(eventually([&] { return platform_->workspace->frontmostApplication() == pid(); }, 10));
  pauseSeconds(0.3);
  EXPECT_EQ(tap({0, true, 0, u"abc \u00fc\U0001F600"}), KeyPost::Posted);
  EXPECT_EQ(keys_->lastRoute(), KeyRoute::FocusXTest) << linuxdesk::keyRouteName(keys_->lastRoute());
  if (!GetParam().frontKeysShown) {
    EXPECT_TRUE(user_->events(0.5).empty()) << "keys for the target reached the user's window";
    return;
  }
  EXPECT_TRUE(eventually([&] { return entryText() == quoted("abc \u00fc\U0001F600"); }, 10))
      << "the entry holds " << entryText().value_or("(unreadable)");
  EXPECT_EQ(tap({0, true, platform::kFlagCommand, {}}), KeyPost::Posted);
  pauseSeconds(0.3);
  EXPECT_EQ(tap({0, true, 0, u"Z"}), KeyPost::Posted);
  EXPECT_TRUE(eventually([&] { return entryText() == quoted("Z"); }, 10))
      << "the entry holds " << entryText().value_or("(unreadable)");
  EXPECT_TRUE(user_->events(0.5).empty()) << "keys for the target reached the user's window";
}

TEST_P(KeyRoutesTest, InsertionReplacesTheSelectionAtTheCaret) {
  ASSERT_TRUE(platform_->workspace->activate(pid()));
  ASSERT_TRUE(eventually([&] { return platform_->workspace->frontmostApplication() == pid(); }, 10));
  ASSERT_EQ(probe(pid(), "set-entry " + entry_ + " '\"ab\u00e9def\"'"), "ok");
  ASSERT_EQ(probe(pid(), "select " + entry_ + " 2 4"), "ok");  // "\u00e9d"
  auto insert = linuxdesk::accessibleTyping(*platform_->accessibility);
  const bool inserted = insert(pid(), u"X\U0001F600") == linuxdesk::Insertion::Inserted;
  EXPECT_EQ(inserted, GetParam().insertion);
  const std::string expected = inserted ? "abX\U0001F600ef" : "ab\u00e9def";
  EXPECT_TRUE(eventually([&] { return entryText() == quoted(expected); }, 10))
      << "the entry holds " << entryText().value_or("(unreadable)");
}

INSTANTIATE_TEST_SUITE_P(Toolkits, KeyRoutesTest, ::testing::ValuesIn(kToolkits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::desktoptest
