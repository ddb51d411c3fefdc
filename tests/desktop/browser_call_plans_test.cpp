// Browsers read with their call plan's bulk calls give the records that single calls give, and stay alive.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/frame/process_state.h"
#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/dbus/bus_stats.h"
#include "platform/platform.h"
#include "tests/desktop/support/app_group.h"
#include "tests/desktop/support/browser_options.h"
#include "tests/desktop/support/commanded_app.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

struct BrowserCase {
  std::string name;
  std::vector<std::string> argv;
};

void PrintTo(const BrowserCase& c, std::ostream* os) { *os << c.name; }

// A browser's command line for a page (or a profile) named by "{page}" ("{profile}").
std::vector<std::string> commandLine(const std::string& browser, const std::string& page) {
  std::vector<std::string> line{browser};
  const auto options = browser == "firefox-esr" ? firefoxOptions({page}) : chromiumOptions({page});
  line.insert(line.end(), options.begin(), options.end());
  return line;
}

// Each browser on the benchmark's page of 300 elements, on the form page
// (fields, a select, check boxes: objects with actions and values) and on
// a page of roles numbered past 128 (a menu's push button).
std::vector<BrowserCase> cases() {
  std::vector<BrowserCase> out;
  for (auto [pageName, page] : {std::pair<std::string, std::string>{"Page300", TAMSEL_SOURCE_DIR "/bench/pages/page300.html"},
                                {"Form", TAMSEL_SOURCE_DIR "/tests/desktop/pages/form.html"},
                                {"Roles", TAMSEL_SOURCE_DIR "/tests/desktop/pages/roles.html"}}) {
    const std::string url = "file://" + page;
    out.push_back({"Firefox" + pageName, commandLine("firefox-esr", url)});
    out.push_back({"Chromium" + pageName, commandLine("chromium", url)});
  }
  return out;
}

std::optional<Json> observed(platform::Pid pid) {
  try {
    return dispatch({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 5000}});
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// What a record says, without the parts that name one observation.
Json recordsOf(const Json& reply) {
  Json out = Json::array();
  for (const auto& r : reply["elements"]) out.push_back(r);
  return out;
}

class BrowserCallPlanTest : public LinuxPlatformFixture<::testing::TestWithParam<BrowserCase>> {
 protected:
  // Every observation reads the page: nothing one read left serves the other.
  BrowserCallPlanTest() : LinuxPlatformFixture({.keepFacts = false}) {}

  // Observes with the single-call reference service in place of the installed one.
  std::optional<Json> observedWithSingleCalls(platform::Pid pid, long long* messages) {
    auto installed = std::move(platform_->accessibility);
    platform_->accessibility = linuxdesk::makeAtspiAccessibility(false, true);
    resetProcessState();
    const long long before = linuxdesk::busStats().messages;
    auto reply = observed(pid);
    *messages = linuxdesk::busStats().messages - before;
    platform_->accessibility = std::move(installed);
    resetProcessState();
    return reply;
  }
};

TEST_P(BrowserCallPlanTest, BulkCallsReadThePageAsSingleCallsDo) {
  const BrowserCase& c = GetParam();
  if (!commandOutput("command -v '" + c.argv[0] + "' >/dev/null")) GTEST_SKIP() << c.argv[0];
  auto app = AppGroup::start(c.argv);
  ASSERT_TRUE(app) << c.argv[0];
  platform::Pid pid = 0;
  long long singleMessages = 0;
  // The reference read comes first: the plan's own socket, once allowed,
  // serves every later call of this process.
  const bool ready = eventually(
      [&] {
        auto owner = app->windowOwner();
        if (!owner) return false;
        pid = *owner;
        auto r = observedWithSingleCalls(pid, &singleMessages);
        return r && (*r)["elements"].size() > 10;
      },
      180);
  ASSERT_TRUE(ready) << c.name << " showed no page";
  // A page still being laid out changes between reads.
  pauseSeconds(2);

  auto single = observedWithSingleCalls(pid, &singleMessages);
  ASSERT_TRUE(single);
  const long long before = linuxdesk::busStats().messages;
  auto bulk = observed(pid);
  const long long bulkMessages = linuxdesk::busStats().messages - before;
  ASSERT_TRUE(bulk);
  EXPECT_TRUE(app->groupAlive()) << c.name << " ended under its plan";

  const Json a = recordsOf(*single), b = recordsOf(*bulk);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i], b[i]) << "record " << i << " single calls:\n" << a[i].dump() << "\nplan:\n" << b[i].dump();
  }
  EXPECT_EQ((*single)["window"], (*bulk)["window"]);
  // The plan is in use: its bulk calls replace single ones.
  EXPECT_LT(bulkMessages, singleMessages);

  // And the browser keeps answering after a second read under its plan.
  ASSERT_TRUE(observed(pid));
  EXPECT_TRUE(app->groupAlive()) << c.name << " ended under its plan";
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserCallPlanTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// States change while roles do not: whatever the plan takes from matches
// over the page must not serve a state after it changed.
// A page changes its states on command (checked, disabled, hidden,
// focused, a tab chosen) between reads by one service that keeps no facts;
// each read under the plan right after a change equals one with single calls.
class BrowserStatesTest : public BrowserCallPlanTest {
 protected:
  static bool differsOnlyInTab(const Json& a, const Json& b) {
    if (a.size() != b.size()) return false;
    auto tab = [](const Json& r) {
      return r.value("role", "") == "AXRadioButton" && r.value("label", "").starts_with("mutating page");
    };
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i] && !(tab(a[i]) && tab(b[i]))) return false;
    }
    return true;
  }
  void SetUp() override {
    BrowserCallPlanTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string program = GetParam().argv[0];
    if (!commandOutput("command -v '" + program + "' >/dev/null")) GTEST_SKIP() << program;
    char templ[] = "/tmp/tamsel-webstates-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ));
    dir_ = templ;
    server_ = CommandedApp::start("/usr/bin/python3", {std::string(TAMSEL_SOURCE_DIR) +
                                                           "/tests/desktop/support/mutating_page.py", dir_ + "/port"});
    ASSERT_TRUE(server_);
    ASSERT_TRUE(server_->waitFor("listening", 20)) << server_->lastLine();
    std::string port;
    std::ifstream(dir_ + "/port") >> port;
    ASSERT_FALSE(port.empty());
    app_ = AppGroup::start(commandLine(program, "http://127.0.0.1:" + port + "/"));
    ASSERT_TRUE(app_) << program;
    ASSERT_TRUE(server_->waitFor("ready", 90)) << "the page never asked for a command";
  }
  void TearDown() override {
    app_.reset();
    server_.reset();
    if (!dir_.empty()) (void)!system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
  std::unique_ptr<CommandedApp> server_;
  std::unique_ptr<AppGroup> app_;
};

TEST_P(BrowserStatesTest, StatesReadRightAfterAChangeAreTheNewOnes) {
  platform::Pid pid = 0;
  const bool shown = eventually(
      [&] {
        auto owner = app_->windowOwner();
        if (!owner) return false;
        pid = *owner;
        auto r = observed(pid);
        if (!r) return false;
        for (const auto& e : (*r)["elements"]) {
          if (e.value("label", "") == "button 0") return true;
        }
        return false;
      },
      120);
  ASSERT_TRUE(shown) << "the page never showed";
  for (const char* step : {"check 0", "disable 2", "hide 1", "focus 3", "tab 1", "check 0", "enable 2", "show 1",
                           "blur", "tab 0"}) {
    // Read under the plan before the change too: what that look took must not serve the next.
    ASSERT_TRUE(observed(pid));
    ASSERT_TRUE(server_->command(step)) << step << ": " << server_->lastLine();
    // The accessibility tree follows the laid-out page a moment later.
    pauseSeconds(0.4);
    Json bulk, single;
    // A browser renames its tab now and then (its memory use): read again
    // once for that, and for nothing else (a second look would hide an old state).
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto b = observed(pid);
      ASSERT_TRUE(b) << step;
      long long messages = 0;
      auto s = observedWithSingleCalls(pid, &messages);
      ASSERT_TRUE(s) << step;
      bulk = recordsOf(*b);
      single = recordsOf(*s);
      if (bulk == single || !differsOnlyInTab(bulk, single)) break;
      pauseSeconds(1);
    }
    ASSERT_EQ(bulk.size(), single.size()) << step;
    for (size_t i = 0; i < bulk.size(); ++i) {
      EXPECT_EQ(single[i], bulk[i]) << "after " << step << ", record " << i;
    }
    EXPECT_TRUE(app_->groupAlive()) << "ended under its plan after " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserStatesTest,
                         ::testing::Values(BrowserCase{"Firefox", {"firefox-esr"}}, BrowserCase{"Chromium", {"chromium"}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tamsel::desktoptest
