/*
 * Sends JSON requests for the apps, windows and capture commands through dispatch, against a scene
 * with one front application, pid 100, and its window 11.
 */
#include <gtest/gtest.h>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::apps {
namespace {

using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;

class AppCommandsTest : public testing::SimTest {
 protected:
  AppCommandsTest() {
    Scene scene;
    scene.app(AppSpec(100, "Editor").window(NodeSpec("AXWindow").title("Doc").number(11).at(0, 0, 400, 300)));
    scene.front = 100;
    load(scene);
  }
};

TEST_F(AppCommandsTest, AppsAndWindowsAnswerTheirMaps) {
  Json apps = dispatch(Json{{"cmd", "apps"}});
  EXPECT_EQ(apps["frontmost"]["pid"], 100);
  Json windows = dispatch(Json{{"cmd", "windows"}, {"pid", 100}});
  ASSERT_EQ(windows["windows"].size(), 1u);
  EXPECT_EQ(windows["windows"][0]["windowId"], 11);
  // A pid sent as text is not read as the number 100; the answer is an empty list instead of an
  // error.
  EXPECT_EQ(dispatch(Json{{"cmd", "windows"}, {"pid", "100"}})["windows"], Json::array());
}

TEST_F(AppCommandsTest, CaptureWithoutWindowIdAsksForWindowZero) {
  try {
    dispatch(Json{{"cmd", "capture"}, {"path", "/tmp/never-written.png"}});
    // Reached only if dispatch returns normally. It records a failure without throwing, so the
    // handler below cannot hide it.
    ADD_FAILURE() << "capture succeeded";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, "WINDOW_NOT_FOUND");
    EXPECT_EQ(f.message, "");
  }
}

}  // namespace
}  // namespace tamsel::apps
