/*
 * Covers how simulated apps fail: by hanging until a timeout, by charging time for each call, and
 * by scripted errors on reads, batches and actions. A hung app answers nothing until the effective
 * timeout has passed in virtual time, so the tests measure the clock around a call to learn which
 * timeout applied. That timeout comes from the handle if set there, else from the app, else from
 * the system-wide element, else from the platform default. The second fixture deals with errors
 * that are answered without a hang.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using platform::Element;

// App 20 is hung from the start and app 21 stays responsive for comparison. A test that needs 20
// to answer has to release it first.
class HungAppTest : public testing::SimTest {
 protected:
  void SetUp() override {
    Scene s;
    s.app(AppSpec(20, "Busy")
              .window(NodeSpec("AXWindow")
                          .named("w")
                          .title("Doc")
                          .child(NodeSpec("AXButton").named("b").title("Go"))));
    s.app(AppSpec(21, "Fine").window(NodeSpec("AXWindow").named("fine").title("Ok")));
    load(s);
    desktop().setHung(20, true);
  }
  // Measures virtual time, so the result is the time the simulation charged for the call and not
  // how long the test really took.
  double elapsed(const std::function<void()>& call) {
    double start = desktop().now();
    call();
    return desktop().now() - start;
  }
};

// Timeouts are set from the widest scope to the narrowest, each overriding the one before. The
// values 1.5 and 0.25 convert from float to double without loss, which the comparisons rely on.
TEST_F(HungAppTest, EveryCallWaitsOutTheEffectiveTimeoutAndCannotComplete) {
  Value v;
  std::vector<Value> values;
  const std::string names[] = {"AXRole", "AXTitle"};
  Element b = element("b");
  // Nothing set: the platform default.
  EXPECT_DOUBLE_EQ(
      elapsed([&] { EXPECT_EQ(platform::ax().copyAttribute(b, "AXTitle", &v), AXStatus::CannotComplete); }),
      kDefaultMessagingTimeout);
  // Set on the application element: the default of every handle of the app.
  platform::ax().setMessagingTimeout(platform::ax().applicationElement(20), 1.5f);
  EXPECT_DOUBLE_EQ(
      elapsed([&] { EXPECT_EQ(platform::ax().copyAttributes(b, names, &values), AXStatus::CannotComplete); }),
      1.5);
  // Set on a handle: that handle only.
  platform::ax().setMessagingTimeout(b, 0.25f);
  EXPECT_DOUBLE_EQ(
      elapsed([&] { EXPECT_EQ(platform::ax().performAction(b, "AXPress"), AXStatus::CannotComplete); }),
      0.25);
  // A newly looked-up handle of the same node still uses the app's 1.5 seconds: a timeout belongs
  // to the handle it was set on, even though both handles compare equal.
  EXPECT_DOUBLE_EQ(elapsed([&] { platform::ax().copyAttribute(element("b"), "AXRole", &v); }), 1.5);
  // Other apps answer at once.
  EXPECT_DOUBLE_EQ(elapsed([&] {
                     EXPECT_EQ(platform::ax().copyAttribute(element("fine"), "AXTitle", &v),
                               AXStatus::Success);
                   }),
                   0);
  // Hanging is a switch, not a lasting state; the old handle works again once it is off.
  desktop().setHung(20, false);
  EXPECT_EQ(platform::ax().copyAttribute(b, "AXTitle", &v), AXStatus::Success);
}

// Neither the app nor the handle has a timeout of its own here, so the system-wide 2 seconds
// replace the default.
TEST_F(HungAppTest, TheSystemWideTimeoutIsEveryAppsFallback) {
  Value v;
  platform::ax().setMessagingTimeout(platform::ax().systemWideElement(), 2.0f);
  EXPECT_DOUBLE_EQ(elapsed([&] { platform::ax().copyAttribute(element("w"), "AXTitle", &v); }), 2.0);
}

// The desktop keeps a log of timeouts with the time and target of each, so that a test can check
// what calling code asked for.
TEST_F(HungAppTest, TimeoutsThatWereSetAreRecorded) {
  desktop().advance(3);
  platform::ax().setMessagingTimeout(platform::ax().applicationElement(20), 1.5f);
  platform::ax().setMessagingTimeout(element("b"), 0.05f);
  const auto& t = desktop().timeouts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].pid, 20);
  EXPECT_TRUE(t[0].application);
  EXPECT_FLOAT_EQ(t[0].seconds, 1.5f);
  // The default start of 1000 plus the 3 seconds advanced above.
  EXPECT_DOUBLE_EQ(t[0].time, 1003);
  EXPECT_EQ(t[1].nodeName, "b");
  EXPECT_FALSE(t[1].application);
  EXPECT_FLOAT_EQ(t[1].seconds, 0.05f);
  // A negative timeout is refused.
  EXPECT_EQ(platform::ax().setMessagingTimeout(element("b"), -1), AXStatus::IllegalArgument);
}

// With a cost of 0.1 per call, the first read ends at 1000.1, before the change is due at 1000.15,
// and still sees "Doc". The second ends at 1000.2 and sees "Later", so effects that fall due
// during a call are applied before its answer is taken.
TEST_F(HungAppTest, CallCostAppliesDueEffectsOnTheWay) {
  desktop().setHung(20, false);
  desktop().setCallCost(20, 0.1);
  desktop().schedule(0.15, {setAttr("w", "AXTitle", "Later")});
  Value v;
  ASSERT_EQ(platform::ax().copyAttribute(element("w"), "AXTitle", &v), AXStatus::Success);
  EXPECT_EQ(v, Value("Doc"));
  ASSERT_EQ(platform::ax().copyAttribute(element("w"), "AXTitle", &v), AXStatus::Success);
  EXPECT_EQ(v, Value("Later"));
  EXPECT_DOUBLE_EQ(desktop().now(), 1000.2);
}

// No shared SetUp: each test loads a scene with its own scripted errors.
class ScriptedErrorTest : public testing::SimTest {};

// A batch can succeed while single attributes in it fail. The results keep the order of the names,
// with one slot for each, so a failure does not shift the others.
TEST_F(ScriptedErrorTest, BatchesReportPerAttributeAndCanFailWhole) {
  Scene s;
  s.app(AppSpec(30, "App").window(NodeSpec("AXWindow")
                                      .named("w")
                                      .title("T")
                                      .attr("AXHelp", Value(AXStatus::NoValue))
                                      .readError("AXDescription", AXStatus::CannotComplete)));
  load(s);
  const std::string names[] = {"AXRole", "AXDescription", "AXNothing", "AXTitle", "AXHelp"};
  std::vector<Value> values;
  ASSERT_EQ(platform::ax().copyAttributes(element("w"), names, &values), AXStatus::Success);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0], Value("AXWindow"));
  // A real read error is placed in its slot as a status value, so the caller has to check the slot
  // as well as the result of the call.
  EXPECT_EQ(values[1], Value(AXStatus::CannotComplete));
  // An unknown attribute and one without a value both come back as null in a batch. The single
  // reads below do tell them apart, as AttributeUnsupported and NoValue.
  EXPECT_TRUE(values[2].isNull());
  EXPECT_EQ(values[3], Value("T"));
  EXPECT_TRUE(values[4].isNull());
  Value v;
  EXPECT_EQ(platform::ax().copyAttribute(element("w"), "AXDescription", &v), AXStatus::CannotComplete);
  EXPECT_EQ(platform::ax().copyAttribute(element("w"), "AXHelp", &v), AXStatus::NoValue);
  EXPECT_EQ(platform::ax().copyAttribute(element("w"), "AXNothing", &v), AXStatus::AttributeUnsupported);

  // The batch fails as a whole; single reads still work.
  desktop().setBatchFails(30, true);
  EXPECT_EQ(platform::ax().copyAttributes(element("w"), names, &values), AXStatus::CannotComplete);
  EXPECT_EQ(platform::ax().copyAttribute(element("w"), "AXTitle", &v), AXStatus::Success);

  // An attribute that becomes unreadable, and readable again.
  desktop().apply(setError("w", "AXTitle", AXStatus::Failure));
  EXPECT_EQ(platform::ax().copyAttribute(element("w"), "AXTitle", &v), AXStatus::Failure);
  desktop().apply(clearError("w", "AXTitle"));
  EXPECT_EQ(platform::ax().copyAttribute(element("w"), "AXTitle", &v), AXStatus::Success);
}

// The button lists AXPress but is scripted to fail it, while AXShowMenu is not listed at all. The
// two failures get different statuses.
TEST_F(ScriptedErrorTest, ActionErrorsAreAnsweredAndLogged) {
  Scene s;
  s.app(AppSpec(31, "App").window(NodeSpec("AXWindow")
                                      .named("w")
                                      .child(NodeSpec("AXButton")
                                                 .named("b")
                                                 .action("AXPress")
                                                 .actionError("AXPress", AXStatus::CannotComplete))));
  load(s);
  EXPECT_EQ(platform::ax().performAction(element("b"), "AXPress"), AXStatus::CannotComplete);
  EXPECT_EQ(platform::ax().performAction(element("b"), "AXShowMenu"), AXStatus::ActionUnsupported);
  // The log records attempts, not successes, so both failed actions are in it, in call order and
  // with the status each was given.
  auto log = desktop().actions();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].nodeName, "b");
  EXPECT_EQ(log[0].status, AXStatus::CannotComplete);
  EXPECT_EQ(log[1].name, "AXShowMenu");
  EXPECT_EQ(log[1].status, AXStatus::ActionUnsupported);
}

}  // namespace
}  // namespace tamsel::sim
