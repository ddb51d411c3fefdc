/*
 * Checks the observation commands as a whole: warming up a newly started application, staying
 * inside the time budget, and waiting until a condition holds. The scenes are scripted, with
 * AXRaise starting timed changes to the window, and time is read from the simulated desktop. The
 * observation counter tells how many observations were really made, so many tests check retries
 * through it. The waiting tests warm the application up first, since otherwise the warm-up retries
 * would mix with the ones they measure.
 */
#include "main/observe/observe.h"

#include <gtest/gtest.h>

#include "main/frame/dispatch.h"
#include "main/observe/snapshot.h"
#include "tests/observe/observe_kit.h"

namespace tamsel::observe {
namespace {

using kit::failureOf;
using kit::kPid;
using kit::labels;
using platform::Value;
using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;
using Labels = std::vector<std::string>;

/// An app that shows its menu bar and a window with only a close button;
/// `fillAfter` seconds on, the window gets a "Welcome" text (never when < 0).
Scene launching(double fillAfter) {
  NodeSpec w = kit::window("Untitled")
                   .child(NodeSpec("AXButton").sub("AXCloseButton").at(5, 5, 14, 14).action("AXPress"));
  NodeSpec bar = NodeSpec("AXMenuBar")
                     .at(0, 0, 800, 24)
                     .child(NodeSpec("AXMenuBarItem").title("File").at(10, 0, 40, 24).action("AXPress"));
  Scene scene = Scene().app(AppSpec(kPid, "Editor").menuBar(std::move(bar)).window(std::move(w)));
  if (fillAfter >= 0) {
    // Child 1 has to be the window, because launch raises that node; the menu bar takes up child
    // 0.
    scene.apps[0].root.children[1].on(
        "AXRaise",
        sim::after(
            fillAfter,
            {sim::addNodes("window", {NodeSpec("AXStaticText").value("Welcome").at(10, 40, 200, 20)})}));
  }
  return scene;
}

class Observe : public testing::SimTest {
 protected:
  /// Starts the scripted fill, as if the app had just been launched.
  void launch() { platform::ax().performAction(element("window"), "AXRaise"); }
  double now() { return desktop().now(); }
};

TEST_F(Observe, FirstObservationWaitsForAnAppToFillItsWindow) {
  load(launching(1.2));
  launch();
  const double start = now();
  Json reply = observe(kPid, ObserveOptions());
  // The close button and the text have no label, and the text's words arrive as its value.
  EXPECT_EQ(labels(reply), (Labels{"", "", "File"}));
  EXPECT_EQ(reply["elements"][1]["value"], "Welcome");
  // The retries come 0.5 s apart. With the text appearing at 1.2 s, the looks at 0, 0.5 and 1.0 s
  // miss it and the fourth, at 1.5 s, finds it.
  EXPECT_EQ(reply["observationId"], 4);
  EXPECT_NEAR(now() - start, 1.5, 0.1);
  EXPECT_TRUE(warmed().count(kPid));
}

TEST_F(Observe, WarmUpGivesUpAfterSixRetriesAndHappensOnce) {
  load(launching(-1));
  const double start = now();
  Json reply = observe(kPid, ObserveOptions());
  // One observation and six retries make 7, and six waits of 0.5 s make the 3.0 s below.
  EXPECT_EQ(reply["observationId"], 7);
  EXPECT_NEAR(now() - start, 3.0, 0.1);
  // The window is still as empty as before, yet only one observation is added, because the warm-up
  // is not repeated for this process.
  EXPECT_EQ(observe(kPid, ObserveOptions())["observationId"], 8);
}

TEST_F(Observe, AHungAppIsNotRetriedPastItsBudget) {
  // The app stops answering right after its window was found.
  std::vector<NodeSpec> buttons;
  for (int i = 0; i < 300; ++i) buttons.push_back(kit::button("b" + std::to_string(i), i, 100));
  load(kit::oneWindow(std::move(buttons)));
  // At 1 ms a call, reading 300 buttons takes longer than the 0.05 s after which the application
  // hangs, so the hang falls in the middle of the walk.
  desktop().setCallCost(kPid, 0.001);
  desktop().schedule(0.05, {sim::setHung(kPid, true)}, kPid);
  const double start = now();
  Json reply = observe(kPid, ObserveOptions(Json{{"budgetMs", 2000}}));
  // A read already under way may run past the 2 s budget by up to the default read timeout of 1.5
  // s.
  EXPECT_LE(now() - start, 2.0 + 1.5);
  EXPECT_EQ(reply["complete"], false);
  // Still the first observation: an incomplete result must not start the warm-up retries.
  EXPECT_EQ(reply["observationId"], 1);
}

TEST_F(Observe, DrillsAndStatusItemsAreNeverRetried) {
  Scene scene = launching(-1);
  scene.apps[0].extrasMenuBar =
      NodeSpec("AXMenuBar")
          .at(1200, 0, 30, 24)
          .child(
              NodeSpec("AXMenuBarItem").attr("AXDescription", "Sync").at(1200, 0, 30, 24).action("AXPress"));
  load(scene);
  ObserveOptions status(Json{{"surface", "status-item"}});
  EXPECT_EQ(observe(kPid, status)["observationId"], 1);
  EXPECT_FALSE(warmed().count(kPid));
  // Naming a surface is enough to skip the warm-up, even when it is not the status item.
  ObserveOptions other(Json{{"surface", "window"}});
  EXPECT_EQ(observe(kPid, other)["observationId"], 2);
  EXPECT_FALSE(warmed().count(kPid));

  ObserveOptions depth(Json{{"depth", 1}});
  observe(kPid, depth);  // the first whole-window observation: warmed up
  // Two observations came before, then one with six retries: 2 + 7 = 9. A depth limit does not
  // exempt a request from the warm-up.
  EXPECT_EQ(observationCounter(), 9);
  ObserveOptions drill(Json{{"rootElement", {{"element", 0}}}});
  EXPECT_EQ(failureOf([&] { observe(kPid, drill); }).code, "NOT_DRILLABLE");
  // The refused drill used up no observation number.
  EXPECT_EQ(observationCounter(), 9);
}

TEST_F(Observe, RestoresTheOuterDeadlineAlsoOnFailure) {
  load(launching(-1));
  // The outer scope uses limits unlike the defaults, so state left behind by the failing
  // observation would show in the comparison.
  ax::DeadlineScope outer(5, 250);
  auto before = ax::deadlineState();
  EXPECT_EQ(failureOf([] {
              observe(kPid, ObserveOptions(Json{{"windowTitle", "Mail"}}));
            }).code,
            "WINDOW_NOT_FOUND");
  EXPECT_EQ(ax::deadlineState().activeDeadline, before.activeDeadline);
  EXPECT_EQ(ax::deadlineState().readSlice, before.readSlice);
}

class ObserveUntil : public Observe {
 protected:
  /// A window with a field labelled "Search mail" whose value is "INBOX", a
  /// password field labelled "Password"; a "Send" button appears 0.5 s after
  /// the field is raised, and the field goes 0.9 s after that.
  void SetUp() override {
    // Both AXRaise handlers start from the same moment, so the removal is set at 1.4 s: the
    // button's 0.5 s plus 0.9 s.
    NodeSpec field =
        NodeSpec("AXTextField")
            .named("field")
            .title("Search mail")
            .value("INBOX")
            .at(10, 10, 200, 20)
            .on("AXRaise", sim::after(0.5, {sim::addNodes("window", {kit::button("Send", 300, 10)})}))
            .on("AXRaise", sim::after(1.4, {sim::removeNode("field")}));
    load(kit::oneWindow(
        {std::move(field),
         NodeSpec("AXTextField").sub("AXSecureTextField").title("Password").at(10, 40, 200, 20)}));
    observe(kPid, ObserveOptions());  // warmed up: waits below are the condition's own
  }
  Json until(const Json& condition) { return observeUntil(kPid, ObserveOptions(), condition); }
  void startScript() { platform::ax().performAction(element("field"), "AXRaise"); }
};

TEST_F(ObserveUntil, WaitsForARoleNamedInLowerCase) {
  startScript();
  const double start = now();
  // The condition gives the role without its AX prefix and in lower case, and still matches
  // AXButton.
  Json reply = until({{"role", "button"}, {"intervalMs", 100}});
  EXPECT_EQ(reply["untilMet"], true);
  EXPECT_EQ(labels(reply).back(), "Send");
  // The button can appear just after a look, so up to one 100 ms interval may be added.
  EXPECT_NEAR(now() - start, 0.5, 0.11);
}

TEST_F(ObserveUntil, MatchesTextAndLabelIgnoringCaseButNeverSecureRecords) {
  struct Case {
    Json condition;
    bool met;
  };
  // text looks in label and value, label only in the label: "inbox" is the field's value, so it
  // matches as text but not as label. The password field matches nothing, even when its role is
  // given. An empty text or an empty condition matches no record, which is why gone by itself is
  // met at once. A gone that is not a boolean is ignored, so the last case waits for a match and
  // finds none.
  const Case cases[] = {
      {{{"text", "search"}}, true},
      {{{"text", "inbox"}}, true},
      {{{"label", "MAIL"}}, true},
      {{{"label", "inbox"}}, false},
      {{{"text", "password"}}, false},
      {{{"role", "AXTextField"}, {"label", "pass"}}, false},
      {{{"role", "textField"}, {"text", "search"}}, true},
      {{{"text", ""}}, false},
      {Json::object(), false},
      {{{"gone", true}}, true},
      {{{"gone", true}, {"label", "search"}}, false},
      {{{"gone", true}, {"label", "nothing like it"}}, true},
      {{{"gone", "yes"}, {"label", "nothing like it"}}, false},
  };
  for (const Case& c : cases) {
    Json condition = c.condition;
    // With no time to wait, each case is judged on the records as they are, and the cases cannot
    // influence each other through the clock.
    condition["timeoutMs"] = 0;
    EXPECT_EQ(until(condition)["untilMet"], c.met) << c.condition;
  }
}

TEST_F(ObserveUntil, GoneWaitsUntilNoRecordMatches) {
  startScript();
  const double start = now();
  Json reply = until({{"label", "search MAIL"}, {"gone", true}});
  EXPECT_EQ(reply["untilMet"], true);
  EXPECT_EQ(kit::byLabel(reply, "Search mail"), Json(nullptr));
  EXPECT_NEAR(now() - start, 1.4, 0.25);
}

TEST_F(ObserveUntil, TimesOutWithTheLastObservation) {
  const double start = now();
  const int64_t before = observationCounter();
  Json reply = until({{"label", "Never"}, {"timeoutMs", 100}, {"intervalMs", 1}});
  EXPECT_EQ(reply["untilMet"], false);
  // Interval 1 is taken as 20 ms: observations at 0, 20, ... 100 ms.
  EXPECT_GE(observationCounter() - before, 6);
  EXPECT_LE(observationCounter() - before, 7);
  // The reply is the last observation made, not the first or an extra one taken after the timeout.
  EXPECT_EQ(reply["observationId"], observationCounter());
  EXPECT_NEAR(now() - start, 0.1, 0.021);

  const int64_t beforeOnce = observationCounter();
  // A negative timeout still makes one observation, and no second.
  EXPECT_EQ(until({{"label", "Never"}, {"timeoutMs", -5}})["untilMet"], false);
  EXPECT_EQ(observationCounter() - beforeOnce, 1);
}

TEST_F(ObserveUntil, AFailingObservationEndsTheWait) {
  const double start = now();
  desktop().schedule(0.3, {sim::removeNode("window")}, kPid);
  Failure f = failureOf([&] { until({{"label", "Never"}}); });
  EXPECT_EQ(f.code, "WINDOW_NOT_FOUND");
  // The window goes at 0.3 s and the next observation after that fails. The failure is passed on
  // at once instead of being retried until the timeout.
  EXPECT_NEAR(now() - start, 0.4, 0.05);
}

TEST_F(ObserveUntil, RunsThroughTheCommandTable) {
  startScript();
  // The button would appear at 0.5 s, after the 300 ms allowed, so the condition is not met.
  // maxElements holds for the waiting form as well.
  Json reply = handle({{"cmd", "observe"},
                       {"pid", kPid},
                       {"until", {{"role", "button"}, {"timeoutMs", 300}}},
                       {"maxElements", 2}});
  EXPECT_EQ(reply["untilMet"], false);
  EXPECT_EQ(reply["elements"].size(), 2u);
  // An until that is not an object is ignored, and the command becomes a plain observation without
  // untilMet.
  Json plain = handle({{"cmd", "observe"}, {"pid", kPid}, {"until", "button"}, {"depth", 1}});
  EXPECT_FALSE(plain.contains("untilMet"));
  Failure f = failureOf([] {
    handle({{"cmd", "observe"}, {"pid", kPid}, {"rootElement", {{"element", 0}}}});
  });
  EXPECT_EQ(f.code, "NOT_DRILLABLE");
}

}  // namespace
}  // namespace tamsel::observe
