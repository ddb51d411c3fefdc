// Facts kept from one observation to the next in a browser must never show
// a page other than it is: a page changes itself on command between
// observations, many times in a row, and every observation through the kept
// facts equals a fresh walk's, record for record, in Chromium and Firefox.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/dbus/bus_stats.h"
#include "platform/platform.h"
#include "tests/desktop/support/browser_options.h"
#include "tests/desktop/support/commanded_app.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/kept_views.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

struct Browser {
  const char* name;
  std::string program;
  std::vector<std::string> args;  ///< "{profile}" and "{page}" are filled in
};

void PrintTo(const Browser& b, std::ostream* os) { *os << b.name; }

std::vector<Browser> browsers() {
  return {{"Chromium", "chromium", chromiumOptions({"{page}"})}, {"Firefox", "firefox-esr", firefoxOptions({"{page}"})}};
}

std::string filled(std::string arg, const std::string& profile, const std::string& page) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{page}", page}, {"{profile}", profile}}) {
    if (auto at = arg.find(key); at != std::string::npos) arg.replace(at, key.size(), value);
  }
  return arg;
}

class AtspiKeptWebTest : public LinuxPlatformFixture<::testing::TestWithParam<Browser>> {
 protected:
  void SetUp() override {
    LinuxPlatformFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const Browser& b = GetParam();
    if (!commandOutput("command -v " + b.program + " >/dev/null")) GTEST_SKIP() << b.program;
    char templ[] = "/tmp/tamsel-keptweb-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ));
    dir_ = templ;
    const std::string portFile = dir_ + "/port";
    server_ = CommandedApp::start("/usr/bin/python3",
                                  {std::string(TAMSEL_SOURCE_DIR) + "/tests/desktop/support/mutating_page.py", portFile});
    ASSERT_TRUE(server_);
    ASSERT_TRUE(server_->waitFor("listening", 20)) << server_->lastLine();
    std::string port;
    std::ifstream(portFile) >> port;
    ASSERT_FALSE(port.empty());
    // Firefox wants its profile's folder made.
    const std::string profile = dir_ + "/profile";
    ASSERT_EQ(mkdir(profile.c_str(), 0700), 0);
    std::vector<std::string> args;
    for (const auto& a : b.args) args.push_back(filled(a, profile, "http://127.0.0.1:" + port + "/"));
    browser_ = DesktopApp::start(b.program, args);
    ASSERT_TRUE(browser_);
    ASSERT_NE(browser_->waitForWindow(60), 0u);
    ASSERT_TRUE(server_->waitFor("ready", 60)) << "the page never asked for a command";
    // Looked at through the kept facts while the page loads: the page that
    // takes the place of the browser's first must show.
    auto pageShows = [&] {
      for (const auto& r : observeWith(false).value("elements", Json::array())) {
        if (r.value("role", "") == "AXButton" && r.value("label", "") == "button 0") return true;
      }
      return false;
    };
    ASSERT_TRUE(eventually(pageShows, 60)) << "the page never showed";
  }

  void TearDown() override {
    browser_.reset();
    server_.reset();
    if (!dir_.empty()) (void)!system(("rm -rf '" + dir_ + "'").c_str());
  }

  // One observation, through the kept facts or through a fresh walk: a
  // service of its own that has read nothing before.
  Json observeWith(bool fresh) {
    return observeThrough(browser_->pid(), fresh, fresh_);
  }

  // The kept facts' view equals a fresh walk's, twice: the first look after
  // the change, and a second one of the unchanged page. The browser changes
  // its own tab's name now and then (Chromium adds its memory use): a
  // difference there is looked at once more, and a stale fact, which stays
  // until an event, shows both times. Any other difference fails at once: a
  // fresh walk's reads can make a browser announce a change it had kept to
  // itself, healing the kept facts.
  void expectSameAsFresh(const std::string& step) {
    // The page is laid out when it answers; the browser's accessibility
    // tree follows from a process of its own, a moment later (seconds after
    // thousands of changes).
    pauseSeconds(step.starts_with("storm") ? 3 : 0.4);
    std::string difference;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt) pauseSeconds(1);
      const Json kept = comparedRecords(observeWith(false));
      const Json fresh = comparedRecords(observeWith(true));
      const Json again = comparedRecords(observeWith(false));
      if (kept == fresh && again == fresh) {
        if (attempt) std::cout << "in the browser's tab, once: " << difference << "\n";
        return;
      }
      const Json& differing = kept != fresh ? kept : again;
      difference = (kept != fresh ? "after " : "looking again after ") + step + ": " + firstDifference(differing, fresh);
      if (differsInPage(differing, fresh)) break;
    }
    ADD_FAILURE() << difference;
  }

  // Whether the records differ in number, or a record that differs is not
  // one of the browser's tabs (its name, the page's title, sometimes gains
  // the tab's memory use).
  static bool differsInPage(const Json& a, const Json& b) {
    const Json& ea = a.value("elements", Json::array());
    const Json& eb = b.value("elements", Json::array());
    if (ea.size() != eb.size()) return true;
    auto browserTab = [](const Json& r) {
      const std::string label = r.value("label", "");
      return r.value("role", "") == "AXRadioButton" &&
             (label.starts_with("mutating page") || label.starts_with("retitled page"));
    };
    for (size_t i = 0; i < ea.size(); ++i) {
      if (ea[i] != eb[i] && !(browserTab(ea[i]) && browserTab(eb[i]))) return true;
    }
    return false;
  }

  bool command(const std::string& step) {
    return server_->command(step) || server_->lastLine().starts_with("error ");
  }

  std::string dir_;
  std::unique_ptr<platform::Accessibility> fresh_;
  std::unique_ptr<CommandedApp> server_;
  std::unique_ptr<DesktopApp> browser_;
};

TEST_P(AtspiKeptWebTest, EveryKindOfChangeShowsAtOnce) {
  const std::vector<std::string> steps{
      "text 0 changed text",   "label 1 relabelled one", "check 0",         "disable 2",          "enable 2",
      "hide 1",                "show 1",                 "add 3",           "remove 5",           "value 0 typed here",
      "focus 1",               "blur",                   "scroll 400",      "scroll-box 80",      "select 2",
      "tab 1",                 "scroll 0",               "tab 0",           "heading ünïcødé ✓", "title retitled page",
      "check 0",               "focus 0",                "select 0",        "hide 0",             "show 0",
      "storm 3000",            "text 3 after the storm", "storm 12000",    "reload",             "text 2 reloaded",
  };
  expectSameAsFresh("start");
  for (const auto& step : steps) {
    ASSERT_TRUE(server_->command(step)) << step << ": " << server_->lastLine();
    expectSameAsFresh(step);
  }
}

TEST_P(AtspiKeptWebTest, RandomChangesInARowShowAtOnce) {
  expectSameAsFresh("start");
  for (int mix = 1; mix <= 30; ++mix) {
    const std::string step = "random " + std::to_string(mix) + " 3";
    ASSERT_TRUE(command(step)) << step << ": " << server_->lastLine();
    expectSameAsFresh(step);
  }
}

TEST_P(AtspiKeptWebTest, TheHelpersOwnActionsShowAtOnce) {
  // The helper's actions keep the facts: the browser announces what they changed.
  struct Step {
    const char* cmd;
    const char* role;
    const char* label;
  };
  const std::vector<Step> steps{
      {"press", "AXCheckBox", "check 0"},   {"setText", "AXTextField", "field 0"}, {"press", "AXRadioButton", "second tab"},
      {"press", "AXRadioButton", "first tab"}, {"press", "AXCheckBox", "check 0"},  {"setText", "AXTextField", "field 1"},
  };
  expectSameAsFresh("start");
  int n = 0;
  for (const auto& step : steps) {
    const std::string what = std::string(step.cmd) + " " + step.role + " " + step.label;
    const Json seen = dispatch({{"cmd", "observe"}, {"pid", browser_->pid()}, {"maxElements", 2000}});
    std::optional<Json> record;
    for (const auto& r : seen.value("elements", Json::array())) {
      if (r.value("role", "") == step.role && r.value("label", "") == step.label) record = r;
    }
    ASSERT_TRUE(record) << what << " not in " << seen.dump().substr(0, 2000);
    const Json request = helperRequest(step.cmd, browser_->pid(), *record, seen, n);
    try {
      dispatch(request);
    } catch (const Failure& f) {
      // Chromium on this page shows its tab's hover card, a window of its
      // own, and typing stops there (without kept facts too): what was
      // typed is compared all the same.
      if (f.code != "ACTION_UNCERTAIN") FAIL() << what << ": " << f.code << " " << f.message;
      std::cout << what << ": " << f.code << " " << f.message << "\n";
    }
    expectSameAsFresh(what);
  }
}

TEST_P(AtspiKeptWebTest, ALookAtAnUnchangedPageSendsAlmostNothing) {
  auto callsOf = [&](bool fresh) { return callsSentBy([&] { observeWith(fresh); }); };
  const long long walk = callsOf(true);
  long long look = 0;
  const bool quiet = eventually(
      [&] {
        look = callsOf(false);
        return look * 10 < walk;
      },
      30);
  EXPECT_TRUE(quiet) << look << " calls for a look against " << walk << " for a fresh walk";
  // Nothing announces a scroll: a look a while later reads the extents
  // again, and nothing else (once Firefox has loaded its background page,
  // whose load forgets everything). Counted apart: a walk may cost little
  // more than one GetExtents per element, and the rest of a later look is a
  // few calls (a window checked again), not a listing of the page.
  long long extents = 0;
  linuxdesk::busStats().onSend = [&](linuxdesk::Call& call, bool) {
    if (call.method() && std::string(call.method()) == "GetExtents") ++extents;
  };
  extents = 0;
  const long long walkAgain = callsOf(true);
  const long long walkExtents = extents;
  long long later = 0, laterExtents = 0;
  const bool placedOnly = eventually(
      [&] {
        pauseSeconds(0.5);
        extents = 0;
        later = callsOf(false);
        laterExtents = extents;
        return (later - laterExtents) * 20 < walkAgain && laterExtents <= walkExtents;
      },
      30);
  linuxdesk::busStats().onSend = nullptr;
  EXPECT_TRUE(placedOnly) << later << " calls for a later look (" << laterExtents << " GetExtents) against "
                          << walkAgain << " for a fresh walk (" << walkExtents << " GetExtents)";
}

INSTANTIATE_TEST_SUITE_P(Browsers, AtspiKeptWebTest, ::testing::ValuesIn(browsers()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::desktoptest
