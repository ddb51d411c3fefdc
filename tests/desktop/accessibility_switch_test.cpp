// Accessibility off at the start, as on a stock desktop: serving switches it on as a screen reader does,
// and each application started before the switch is observed whole or said to need a restart.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/frame/process_state.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/platform.h"
#include "tests/desktop/support/app_group.h"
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
    wasEnabled_ = switchedOn("IsEnabled");
    wasScreenReader_ = switchedOn("ScreenReaderEnabled");
    ASSERT_TRUE(setSwitch("IsEnabled", false) && setSwitch("ScreenReaderEnabled", false));
    switchedOff_ = true;
  }
  void TearDown() override {
    resetProcessState();
    installed_.reset();
    unsetenv("TAMSEL_KEEP_ACCESSIBILITY_OFF");
    // The session's own state, for the tests after this one.
    if (switchedOff_) {
      setSwitch("IsEnabled", wasEnabled_);
      setSwitch("ScreenReaderEnabled", wasScreenReader_);
    }
  }

  bool switchedOff_ = false;
  bool wasEnabled_ = false, wasScreenReader_ = false;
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

// ---- Applications as users start them ----

// What the helper must answer for an application started before the switch.
enum class Expect { Whole, Restart, Either };

struct StockCase {
  const char* name;
  std::vector<std::string> argv;  ///< "{profile}" is filled in
  /// A push button's name that a whole tree shows.
  const char* button;
  Expect expect;
  double startSeconds = 90;
};
void PrintTo(const StockCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> chromiumArgs() {
  // No accessibility flag: only what a root test run and a fresh profile need.
  std::vector<std::string> a{"chromium"};
  if (geteuid() == 0) a.push_back("--no-sandbox");
  for (const char* w : {"--no-first-run", "--disable-background-networking", "--disable-component-update",
                        "--disable-sync", "--user-data-dir={profile}"}) {
    a.push_back(w);
  }
  a.push_back("file://" + pagePath());
  return a;
}

// Measured in a session started with accessibility off: Chromium joins the
// bus only if the switch was on at its start; the Qt 5 bridge and
// LibreOffice's GTK 3 one are on it from the start; Firefox notices the
// switch while it runs when started alone, not always when started among
// others, so either answer is right for it, as long as it is the true one.
std::vector<StockCase> stockCases() {
  return {
      {"Chromium", chromiumArgs(), "Send", Expect::Restart},
      {"QtGallery", {"/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/gallery/gallery"}, "Default Push Button",
       Expect::Whole},
      {"LibreOfficeWriter",
       {"lowriter", "--norestore", "--nologo", "-env:UserInstallation=file://{profile}"},
       "Print",
       Expect::Whole,
       180},
      {"Firefox", {"firefox-esr", "--no-remote", "--new-instance", "--profile", "{profile}", "file://" + pagePath()},
       "Send", Expect::Either},
  };
}

// The toolkits' own accessibility variables, unset while an application
// starts as a user's does, and put back afterwards.
class UserEnvironment {
 public:
  UserEnvironment() {
    for (const char* name : {"NO_AT_BRIDGE", "GTK_A11Y", "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                             "GNOME_ACCESSIBILITY", "ACCESSIBILITY_ENABLED", "SAL_USE_VCLPLUGIN"}) {
      if (const char* v = getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
  }
  ~UserEnvironment() {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// What the helper answered: a whole tree (the button's record is there) or
// the restart reply; none while neither.
struct Answer {
  bool whole = false;
  std::string restart;  ///< the message, when it said to restart
  std::string last;     ///< for failures
};

std::optional<Answer> answerFor(platform::Pid pid, const std::string& button) {
  Answer a;
  try {
    Json reply = dispatch({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}});
    a.last = reply.dump().substr(0, 1500);
    for (const auto& e : reply["elements"]) {
      if (e.value("role", "") == "AXButton" && e.value("label", "") == button) a.whole = true;
    }
    if (a.whole) return a;
  } catch (const Failure& f) {
    a.last = f.code + ": " + f.message;
    if (f.code == "WINDOW_NOT_FOUND" && f.message.ends_with("restart this application")) {
      a.restart = f.message;
      return a;
    }
  }
  return std::nullopt;
}

// pyatspi's count of the button; none when the application is not on the bus.
std::optional<int> independentButtons(platform::Pid pid, const std::string& button) {
  auto out = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_count.py " +
                           std::to_string(pid) + " 'push button' '" + button + "' 2>/dev/null");
  if (!out) return std::nullopt;
  return std::stoi(*out);
}

class StockApplicationTest : public AccessibilitySwitchTest, public ::testing::WithParamInterface<StockCase> {
 protected:
  // Started with accessibility off and no toolkit variable; its window's owner.
  std::optional<platform::Pid> startAsAUserDoes(const StockCase& c, std::unique_ptr<AppGroup>* app) {
    UserEnvironment user;
    *app = AppGroup::start(c.argv);
    if (!*app) return std::nullopt;
    std::optional<platform::Pid> pid;
    eventually([&] { return (pid = (*app)->windowOwner()).has_value(); }, c.startSeconds);
    return pid;
  }
  Answer awaitAnswer(platform::Pid pid, const StockCase& c) {
    Answer got;
    const bool answered = eventually(
        [&] {
          auto a = answerFor(pid, c.button);
          if (a) got = *a;
          return a.has_value();
        },
        c.startSeconds);
    EXPECT_TRUE(answered) << "neither whole nor the restart reply; last: " << got.last;
    return got;
  }
};

TEST_P(StockApplicationTest, StartedBeforeTheSwitchItIsObservedWholeOrSaidToNeedARestart) {
  const StockCase& c = GetParam();
  if (!commandOutput("command -v " + c.argv[0] + " >/dev/null")) GTEST_SKIP() << c.argv[0];
  std::unique_ptr<AppGroup> app;
  // A platform that switches nothing finds the window's owner.
  installed_ = platformOf("permissions");
  ASSERT_TRUE(installed_);
  auto pid = startAsAUserDoes(c, &app);
  ASSERT_TRUE(pid) << c.name << " showed no window";
  ASSERT_FALSE(switchedOn("IsEnabled"));

  installed_.reset();
  installed_ = platformOf("serve");
  ASSERT_TRUE(installed_);
  resetProcessState();
  ASSERT_TRUE(platform::ax().isProcessTrusted());
  Answer got = awaitAnswer(*pid, c);
  const auto theirs = independentButtons(*pid, c.button);
  if (got.whole) {
    EXPECT_NE(c.expect, Expect::Restart) << c.name << " was expected to need a restart";
    ASSERT_TRUE(theirs) << "pyatspi does not find the application the helper observed";
    EXPECT_GE(*theirs, 1);
  } else if (!got.restart.empty()) {
    EXPECT_NE(c.expect, Expect::Whole) << got.restart;
    // The reply names the application, and is true: the reader finds no tree either.
    auto running = platform::workspace().application(*pid);
    ASSERT_TRUE(running && running->name);
    EXPECT_TRUE(got.restart.starts_with(*running->name + " ")) << got.restart;
    EXPECT_TRUE(!theirs || *theirs == 0) << "pyatspi finds " << *theirs << " \"" << c.button << "\"";
  }
  std::printf("[ledger] %s started with accessibility off: %s\n", c.name,
              got.whole ? "observed whole after the switch" : ("needs a restart: " + got.restart).c_str());
  if (got.restart.empty()) return;

  // Restarted as the reply says, it shows its tree.
  app.reset();
  pid = startAsAUserDoes(c, &app);
  ASSERT_TRUE(pid) << c.name << " showed no window once restarted";
  Answer again = awaitAnswer(*pid, c);
  EXPECT_TRUE(again.whole) << again.last;
  auto restarted = independentButtons(*pid, c.button);
  ASSERT_TRUE(restarted);
  EXPECT_GE(*restarted, 1);
}

INSTANTIATE_TEST_SUITE_P(AsUsersStartThem, StockApplicationTest, ::testing::ValuesIn(stockCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::desktoptest
