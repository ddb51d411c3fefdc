// Accessibility off at the start, as on a stock desktop: serving switches it on as a screen reader does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "main/frame/json.h"
#include "main/frame/process_state.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"

namespace tamsel::desktoptest {
namespace {

std::string pagePath() { return TAMSEL_SOURCE_DIR "/tests/desktop/pages/form.html"; }

bool setSwitch(const char* property, bool on) {
  return commandOutput(std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                                   "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:") +
                       property + " variant:boolean:" + (on ? "true" : "false"))
      .has_value();
}

bool switchedOn(const char* property) {
  auto out = commandOutput(std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                                       "org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:") +
                           property);
  return out && out->find("boolean true") != std::string::npos;
}

// The platform the helper makes when started with these words.
std::unique_ptr<platform::ScopedPlatform> platformOf(const char* mode) {
  char program[] = "tamsel-cu";
  std::string word = mode;
  char* argv[] = {program, word.data(), nullptr};
  std::string error;
  auto made = platform::makePlatform(2, argv, &error);
  if (!made) return nullptr;
  return std::make_unique<platform::ScopedPlatform>(std::move(made));
}

class AccessibilitySwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = desktopMissing(); !why.empty()) GTEST_SKIP() << why;
    if (!commandOutput("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null")) GTEST_SKIP() << "no pyatspi";
    ASSERT_TRUE(setSwitch("IsEnabled", false) && setSwitch("ScreenReaderEnabled", false));
    switchedOff_ = true;
  }
  void TearDown() override {
    resetProcessState();
    installed_.reset();
    unsetenv("TAMSEL_KEEP_ACCESSIBILITY_OFF");
    // The session's own state, for the tests after this one.
    if (switchedOff_) {
      setSwitch("IsEnabled", true);
      setSwitch("ScreenReaderEnabled", false);
    }
  }

  bool switchedOff_ = false;
  std::unique_ptr<platform::ScopedPlatform> installed_;
};

TEST_F(AccessibilitySwitchTest, ServingSwitchesItOnAndFirefoxThenShowsItsPage) {
  char profile[] = "/tmp/tamsel-switch-XXXXXX";
  ASSERT_NE(mkdtemp(profile), nullptr);
  // Started as a user starts it: no flag, no variable.
  auto app = DesktopApp::start("firefox-esr",
                               {"--no-remote", "--new-instance", "--profile", profile, "file://" + pagePath()});
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(90), 0u);

  installed_ = platformOf("serve");
  ASSERT_TRUE(installed_);
  resetProcessState();
  EXPECT_TRUE(switchedOn("IsEnabled"));
  EXPECT_TRUE(switchedOn("ScreenReaderEnabled"));
  EXPECT_TRUE(platform::ax().isProcessTrusted());

  // Firefox notices the switch while it runs: its page's button shows, as
  // an agent that observes again sees it.
  Json reply;
  const bool shown = eventually(
      [&] {
        try {
          reply = observe::observe(app->pid(), observe::ObserveOptions{});
          return reply.dump().find("\"Send\"") != std::string::npos;
        } catch (...) {
          return false;
        }
      },
      60);
  EXPECT_TRUE(shown) << reply.dump().substr(0, 2000);
  auto count = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_count.py " +
                             std::to_string(app->pid()) + " 'push button' Send");
  ASSERT_TRUE(count);
  EXPECT_GE(std::stoi(*count), 1);
}

TEST_F(AccessibilitySwitchTest, ItStaysOffWhereTheUserKeepsItOffAndOnlyServingSwitches) {
  installed_ = platformOf("permissions");
  ASSERT_TRUE(installed_);
  EXPECT_FALSE(switchedOn("IsEnabled"));
  EXPECT_FALSE(platform::ax().isProcessTrusted());
  installed_.reset();

  setenv("TAMSEL_KEEP_ACCESSIBILITY_OFF", "1", 1);
  installed_ = platformOf("serve");
  ASSERT_TRUE(installed_);
  EXPECT_FALSE(switchedOn("IsEnabled"));
  EXPECT_FALSE(switchedOn("ScreenReaderEnabled"));
  EXPECT_FALSE(platform::ax().isProcessTrusted());
}

}  // namespace
}  // namespace tamsel::desktoptest
