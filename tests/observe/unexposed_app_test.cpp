// An application that runs but shows nothing to accessibility (it read the
// switch only as it started): observe says to restart it, not "no window".
#include <gtest/gtest.h>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "platform/sim/sim_element.h"
#include "tests/support/sim_fixture.h"

namespace tamsel {
namespace {

using sim::AppSpec;
using sim::NodeSpec;

constexpr platform::Pid kPid = 710;

class UnexposedAppTest : public testing::SimTest {
 protected:
  void SetUp() override {
    sim::Scene scene;
    scene.app(AppSpec(kPid, "Chromium").window(NodeSpec("AXWindow").title("Order form").at(0, 0, 600, 400).number(7)));
    load(scene);
  }
  void answerOnApp(const std::string& attribute, platform::AXStatus status) {
    auto app = platform::ax().applicationElement(kPid);
    desktop().node(app.as<sim::SimElement>()->node)->readErrors[attribute] = status;
  }
  Json observe() { return answer({{"cmd", "observe"}, {"pid", kPid}}, handle); }
};

TEST_F(UnexposedAppTest, ObserveNamesTheApplicationAndSaysToRestartIt) {
  for (const char* attribute : {"AXWindows", "AXFocusedWindow", "AXMainWindow"}) {
    answerOnApp(attribute, platform::AXStatus::APIDisabled);
  }
  Json reply = observe();
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["error"], "WINDOW_NOT_FOUND");
  EXPECT_EQ(reply["message"],
            "Chromium shows nothing to accessibility; it was likely started before accessibility was switched on: "
            "restart this application");
}

}  // namespace
}  // namespace tamsel
