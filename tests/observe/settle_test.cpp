/*
 * Runs the settle call on a simulated desktop with virtual time, so waits cost nothing and the
 * waited milliseconds can be checked to within one. Each test loads the same two-window scene,
 * schedules changes at set moments and then calls settle, which takes a fingerprint, waits one
 * interval and compares. Two equal fingerprints in a row mean settled; a spent budget means
 * unsettled; a window that is not there is a failure. Changes must be scheduled before the call,
 * since settle itself moves the clock on.
 */
#include "main/observe/settle.h"

#include <gtest/gtest.h>

#include "main/ax/deadline.h"
#include "main/frame/failure.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::observe {
namespace {

using sim::NodeSpec;

constexpr platform::Pid kApp = 300;

sim::Scene settleScene() {
  sim::AppSpec app(kApp, "Viewer");
  app.window(NodeSpec("AXWindow")
                 .named("main")
                 .title("Viewer")
                 .at(0, 0, 800, 600)
                 .number(5)
                 .child(NodeSpec("AXButton").named("spinner").title("Loading").at(10, 10, 20, 20))
                 .child(NodeSpec("AXList").named("list").at(10, 40, 300, 500)));
  app.window(NodeSpec("AXWindow").named("second").title("Second").at(900, 0, 300, 300).number(6));
  // The menu hangs from the application and not from a window, and starts without a size. A test
  // opens it by giving it a frame.
  app.root.child(
      NodeSpec("AXMenu").named("popup").at(0, 0, 0, 0).child(NodeSpec("AXMenuItem").title("Open")));
  sim::Scene scene;
  scene.app(app);
  return scene;
}

class SettleTest : public ::tamsel::testing::SimTest {
 protected:
  void SetUp() override { load(settleScene()); }

  /// Moves the spinner every 10 ms for the next `seconds`: a window that never settles.
  void animate(double seconds) {
    // The x offset repeats every 7 steps, so an interval of 70 ms would find the button in the
    // same place and call it settled. The tests use 80 ms (8 steps, 1 on) and 1000 ms (100 steps,
    // 2 on).
    for (int i = 1; i * 0.01 <= seconds; ++i) {
      desktop().schedule(i * 0.01, {sim::openMenu("spinner", platform::Rect{{10.0 + i % 7, 10}, {20, 20}})});
    }
  }
};

TEST_F(SettleTest, StillWindowSettlesAfterOneInterval) {
  struct Case {
    int64_t intervalMs;
    int64_t waitedMs;
  };
  // The interval is held between 10 and 1000 ms: 5 is raised to 10 and 5000 is lowered to 1000.
  for (auto c : {Case{80, 80}, Case{5, 10}, Case{250, 250}, Case{5000, 1000}}) {
    load(settleScene());
    Json reply = settle(kApp, std::nullopt, 10000, c.intervalMs);
    EXPECT_EQ(reply["settled"], true) << c.intervalMs;
    // Virtual time is exact but sums of seconds are not; the fraction is dropped.
    EXPECT_NEAR(reply["waitedMs"].get<double>(), c.waitedMs, 1) << c.intervalMs;
  }
}

// One fingerprint has nothing to be compared with, so the answer is unsettled without any wait. A
// negative budget gives the same answer.
TEST_F(SettleTest, ZeroBudgetTakesOneFingerprint) {
  animate(1);
  EXPECT_EQ(settle(kApp, std::nullopt, 0, 80), (Json{{"settled", false}, {"waitedMs", 0}}));
  EXPECT_EQ(settle(kApp, std::nullopt, -50, 80)["settled"], false);
}

TEST_F(SettleTest, NeverSettlingWindowRunsOutOfBudget) {
  struct Case {
    int64_t budgetMs;
    int64_t waitedMs;
  };
  // The deadline is tested before each wait, so the last wait may overrun it.
  for (auto c : {Case{850, 880}, Case{30000, 10000}}) {
    load(settleScene());
    animate(40);
    // At 80 ms the waits start at 0, 80, and so on to 800, which is still under 850, so the last
    // one ends at 880. The budget of 30000 is held to 10000, which ten waits of 1000 ms fill.
    Json reply = settle(kApp, std::nullopt, c.budgetMs, c.budgetMs == 850 ? 80 : 1000);
    EXPECT_EQ(reply["settled"], false) << c.budgetMs;
    EXPECT_NEAR(reply["waitedMs"].get<double>(), c.waitedMs, 1) << c.budgetMs;
  }
}

TEST_F(SettleTest, GrowingMenuKeepsItUnsettledUntilItStops) {
  // The pop-up menu opens and grows for 300 ms.
  for (int step = 1; step <= 6; ++step) {
    desktop().schedule(step * 0.05,
                       {sim::openMenu("popup", platform::Rect{{0, 0}, {20.0 * step, 30.0 * step}})});
  }
  // The menu last grows at 300 ms. The fingerprint at 320 still differs from the one at 240, and
  // the one at 400 is the first to match.
  Json reply = settle(kApp, std::nullopt, 2000, 80);
  EXPECT_EQ(reply["settled"], true);
  EXPECT_NEAR(reply["waitedMs"].get<double>(), 400, 1);
}

TEST_F(SettleTest, ValuesTypedIntoFieldsDoNotCount) {
  for (int i = 1; i < 50; ++i) desktop().schedule(i * 0.01, {sim::setAttr("list", "AXValue", i)});
  EXPECT_EQ(settle(kApp, std::nullopt, 2000, 80)["settled"], true);
}

TEST_F(SettleTest, ChosenWindowByNumber) {
  animate(5);  // only the main window moves
  Json reply = settle(kApp, 6, 2000, 80);
  EXPECT_EQ(reply["settled"], true);
  EXPECT_NEAR(reply["waitedMs"].get<double>(), 80, 1);
}

TEST_F(SettleTest, MissingWindowFails) {
  struct Case {
    platform::Pid pid;
    std::optional<int64_t> windowId;
    const char* message;
  };
  // The message is the window number asked for, negative ones included, and is empty when none was
  // given.
  for (auto c : {Case{kApp, 77, "77"}, Case{kApp, -3, "-3"}, Case{999, std::nullopt, ""}}) {
    try {
      settle(c.pid, c.windowId, 800, 80);
      ADD_FAILURE() << c.message;
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, "WINDOW_NOT_FOUND");
      EXPECT_EQ(f.message, c.message);
      EXPECT_EQ(f.extra, Json::object());
    }
    // The failure leaves by exception, so the read deadline has to be undone on that path too.
    EXPECT_FALSE(ax::deadlineState().activeDeadline.has_value());
  }
}

TEST_F(SettleTest, WindowClosingMidwayFails) {
  // The window goes at 50 ms, between the first fingerprint and the second at 80 ms.
  desktop().schedule(0.05, {sim::removeNode("second")});
  EXPECT_THROW(settle(kApp, 6, 800, 80), Failure);
}

TEST_F(SettleTest, RestoresTheReadDeadline) {
  ax::DeadlineScope outer(5000, 700);
  const ax::DeadlineState before = ax::deadlineState();
  settle(kApp, std::nullopt, 200, 80);
  EXPECT_EQ(ax::deadlineState().activeDeadline, before.activeDeadline);
  EXPECT_EQ(ax::deadlineState().readSlice, before.readSlice);
}

}  // namespace
}  // namespace tamsel::observe
