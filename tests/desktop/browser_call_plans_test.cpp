// Browsers read with their call plan's bulk calls give the records that single calls give, and stay alive.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

struct BrowserCase {
  std::string name;
  std::vector<std::string> argv;
};

void PrintTo(const BrowserCase& c, std::ostream* os) { *os << c.name; }

// Each browser on the benchmark's page of 300 elements, on the form page
// (fields, a select, check boxes: objects with actions and values) and on
// a page of roles numbered past 128 (a menu's push button).
std::vector<BrowserCase> cases() {
  std::vector<BrowserCase> out;
  for (auto [pageName, page] : {std::pair<std::string, std::string>{"Page300", TAMSEL_SOURCE_DIR "/bench/pages/page300.html"},
                                {"Form", TAMSEL_SOURCE_DIR "/tests/desktop/pages/form.html"},
                                {"Roles", TAMSEL_SOURCE_DIR "/tests/desktop/pages/roles.html"}}) {
    const std::string url = "file://" + page;
    std::vector<std::string> chromium{"chromium"};
    // Chromium refuses to run as root inside its sandbox.
    if (geteuid() == 0) chromium.push_back("--no-sandbox");
    for (const char* a : {"--disable-gpu", "--no-first-run", "--disable-background-networking",
                          "--disable-component-update", "--disable-sync", "--force-renderer-accessibility",
                          "--user-data-dir={profile}"}) {
      chromium.push_back(a);
    }
    chromium.push_back(url);
    out.push_back({"Firefox" + pageName, {"firefox-esr", "--no-remote", "--new-instance", "--profile", "{profile}", url}});
    out.push_back({"Chromium" + pageName, chromium});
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

}  // namespace
}  // namespace tamsel::desktoptest
