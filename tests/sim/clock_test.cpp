/*
 * Checks that time in the simulated desktop is virtual and that scheduled effects follow it. Time
 * moves by explicit steps or by the cost an app charges for a call, and effects are applied as
 * their moment is reached. Each test loads its own scene, because start time, call cost and nodes
 * differ.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using testing::SimTest;

class ClockTest : public SimTest {};

// Starting from 50, the run loop adds 0.02 and the sleep 1, giving 51.02. The attribute read then
// adds the app's call cost of 0.25, giving 51.27. Asking for the uptime twice shows that looking
// at the clock is free.
TEST_F(ClockTest, MovesOnlyThroughRunLoopSleepAndCallCost) {
  Scene scene;
  scene.uptime = 50;
  scene.app(AppSpec(100, "Slow").window(NodeSpec("AXWindow").named("w").title("Doc")));
  scene.apps[0].callCost = 0.25;
  load(scene);
  auto& clock = platform::clock();
  EXPECT_EQ(clock.uptime(), 50);
  EXPECT_EQ(clock.uptime(), 50);
  clock.runLoop(0.02);
  clock.sleep(1);
  EXPECT_DOUBLE_EQ(clock.uptime(), 51.02);
  EXPECT_DOUBLE_EQ(clock.wallTime(), kWallEpoch + 51.02);
  platform::Value v;
  ASSERT_EQ(platform::ax().copyAttribute(element("w"), "AXTitle", &v), AXStatus::Success);
  EXPECT_DOUBLE_EQ(clock.uptime(), 51.27);
}

// Scheduled out of order on purpose: "two" comes first but is due last. The two groups due at 1
// both write AXHelp, and the one scheduled later wins.
TEST_F(ClockTest, DueEffectsApplyInTimeOrderThenSchedulingOrder) {
  Scene scene;
  scene.app(AppSpec(100, "App").window(NodeSpec("AXWindow").named("w").title("start")));
  Desktop& d = load(scene);
  d.schedule(2, {setAttr("w", "AXTitle", "two")});
  d.schedule(1, {setAttr("w", "AXTitle", "one"), setAttr("w", "AXHelp", "first")});
  d.schedule(1, {setAttr("w", "AXHelp", "second")});
  // A delay of 0 takes effect during the call, without waiting for the clock to move.
  d.schedule(0, {setAttr("w", "AXDescription", "now")});
  EXPECT_EQ(d.attribute("w", "AXDescription"), Value("now"));
  EXPECT_EQ(d.attribute("w", "AXTitle"), Value("start"));
  d.advance(1.5);
  EXPECT_EQ(d.attribute("w", "AXTitle"), Value("one"));
  EXPECT_EQ(d.attribute("w", "AXHelp"), Value("second"));
  d.advance(10);
  EXPECT_EQ(d.attribute("w", "AXTitle"), Value("two"));
  // The default scene starts at 1000, so 1.5 and 10 seconds later it is 1011.5.
  EXPECT_DOUBLE_EQ(d.now(), 1011.5);
  EXPECT_EQ(d.pendingEffects(), 0u);
}

// Removing the window takes the button inside it away before the group is due. Both effects then
// have no target, and "img" must not appear anywhere else.
TEST_F(ClockTest, EffectsOnNodesThatWentAwayAreDropped) {
  Scene scene;
  scene.app(
      AppSpec(100, "App").window(NodeSpec("AXWindow").named("w").child(NodeSpec("AXButton").named("b"))));
  Desktop& d = load(scene);
  d.schedule(1, {setAttr("b", "AXTitle", "late"), addNodes("b", {NodeSpec("AXImage").named("img")})});
  d.apply(removeNode("w"));
  d.advance(1);
  EXPECT_FALSE(d.exists("b"));
  EXPECT_FALSE(d.exists("img"));
}

}  // namespace
}  // namespace tamsel::sim
