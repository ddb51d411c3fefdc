// Scrolling through the scroll bar: "scrollElement" and the verb "scroll_to".

#include "main/semantic/element_scrolling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/semantic/semantic_kit.h"

namespace tamsel::semantic {
namespace {

using namespace tamsel::testing;
using platform::Value;
using sim::NodeSpec;

// A 400-point area at y 100 whose bar stands at `value`; `rows` rows of 40
// points from the area's top; its contents a 1000-point document when asked.
NodeSpec area(double value, bool withDocument, int rows = 3) {
  // The bar has to stay the first child, since tests reach it as `children[0]` to change how it
  // behaves.
  NodeSpec a = NodeSpec("AXScrollArea").named("area").at(0, 100, 300, 400);
  a.attr("AXVerticalScrollBar", sim::ref("bar"));
  a.child(NodeSpec("AXScrollBar").named("bar").value(value).canSet("AXValue").at(290, 100, 10, 400));
  if (withDocument) {
    a.attr("AXContents", Value(Value::Array{sim::ref("doc")}));
    // A 1000-point document in a 400-point area can move 600 points, so the bar's value times 600
    // is how far it has moved up. At 0.5 its top is at 100 - 300 = -200.
    NodeSpec doc = NodeSpec("AXGroup").named("doc").at(0, 100 - value * 600, 280, 1000);
    for (int i = 0; i < rows; ++i) {
      doc.child(
          NodeSpec("AXRow").named("row" + std::to_string(i)).at(0, 100 - value * 600 + i * 40, 280, 40));
    }
    a.child(std::move(doc));
  } else {
    // These rows ignore `value` and start at the area's top. They move when a test gives the bar a
    // scroll range.
    for (int i = 0; i < rows; ++i)
      a.child(NodeSpec("AXRow").named("row" + std::to_string(i)).at(0, 100 + i * 40, 280, 40));
  }
  return a;
}

// The write must exist and hold a number, because the result is dereferenced unchecked.
double written(const sim::Desktop& d, size_t index) { return *d.writes().at(index).value.number(); }

class ElementScrollingTest : public SemanticTest {
 protected:
  Outcome scroll(const char* node, Json dy) {
    // Observing just this node first is what makes element 0 in the request refer to it.
    observeNodes({node});
    Json request{{"cmd", "scrollElement"}, {"pid", kApp}, {"element", 0}};
    // A null `dy` leaves the key out, which exercises the default.
    if (!dy.is_null()) request["dy"] = dy;
    return run(request);
  }
};

TEST_F(ElementScrollingTest, StepsBecomeDistancesOfTheAreaHeight) {
  struct Case {
    Json dy;
    double value;  // the bar's value written from 0.5, document 1000 in 400
  };
  const Case cases[] = {
      {-3, 0.5 + 360.0 / 600},
      {nullptr, 0.5 + 360.0 / 600},
      {1, 0.5 - 40.0 / 600},
      {-2, 0.5 + 80.0 / 600},
      {5, 0.5 - 360.0 / 600},
      // Numbers at and past the 64-bit ends are a page, the right way.
      {std::numeric_limits<long long>::min(), 0.5 + 360.0 / 600},
      {-1e19, 0.5 + 360.0 / 600},
      {std::numeric_limits<long long>::max(), 0.5 - 360.0 / 600},
      {1e300, 0.5 - 360.0 / 600},
  };
  for (const auto& c : cases) {
    load(windowWith({area(0.5, true)}));
    Outcome o = scroll("row0", c.dy);
    EXPECT_EQ(o.reply, (Json{{"action", "scrollBar"}, {"delivery", "delivered_verified"}})) << c.dy;
    ASSERT_EQ(desktop().writes().size(), 1u) << c.dy;
    EXPECT_NEAR(written(desktop(), 0), std::clamp(c.value, 0.0, 1.0), 1e-9) << c.dy;
  }
}

TEST_F(ElementScrollingTest, ZeroStepsAndUnscrollableAreas) {
  NodeSpec fixed =
      NodeSpec("AXScrollArea").named("fixed").at(0, 0, 100, 100).attr("AXVerticalScrollBar", sim::ref("ro"));
  fixed.child(NodeSpec("AXScrollBar").named("ro").value(0.0).at(90, 0, 10, 100));
  load(windowWith(
      {area(1.0, false), std::move(fixed), NodeSpec("AXButton").named("loose").at(500, 10, 50, 20)}));
  // Zero steps is a successful reply that delivers nothing, unlike the refusals below.
  EXPECT_EQ(scroll("area", 0).reply,
            (Json{{"action", "scrollBar (no change)"}, {"delivery", "not_delivered"}}));
  struct Case {
    const char* node;
    const char* message;
  };
  const Case cases[] = {
      {"row0", "the document fits; nothing to scroll"},  // at the end already
      {"fixed", "no scroll bar that can be set"},
      {"loose", "no scroll bar that can be set"},
  };
  for (const auto& c : cases) {
    Outcome o = scroll(c.node, -3);
    EXPECT_EQ(o.code(), "NOT_SCROLLABLE") << c.node;
    EXPECT_EQ(o.message(), c.message) << c.node;
  }
  // Covers the zero step and all three refusals: none of them may touch a bar.
  EXPECT_TRUE(desktop().writes().empty());
}

TEST_F(ElementScrollingTest, WithoutContentsTheBarIsCalibratedOnAProbe) {
  NodeSpec moving = area(0.0, false);
  // Gives the calibration something to measure, as this area names no contents.
  moving.children[0].scrolls(600);  // the rows move 600 points over the bar's range
  load(windowWith({std::move(moving)}));
  auto status = scrollArea(element("area"), 300, std::nullopt);
  ASSERT_EQ(status, platform::AXStatus::Success);
  ASSERT_EQ(desktop().writes().size(), 2u);
  // The probe writes 0.02, which moves the rows 12 points. 12 / 0.02 is 600 points for the full
  // range, so 300 points need 0.5, counted from the start and not from the probe.
  EXPECT_DOUBLE_EQ(written(desktop(), 0), 0.02);
  EXPECT_NEAR(written(desktop(), 1), 0.5, 1e-9);
  EXPECT_NEAR(desktop().attribute("row0", "AXPosition")->asPoint()->y, 100 - 300, 1e-6);

  load(windowWith({area(0.0, false)}));  // the probe does not move
  // With no movement there is no scale to compute a target from, so no second write follows, yet
  // the status is still success.
  EXPECT_EQ(scrollArea(element("area"), 300, std::nullopt), platform::AXStatus::Success);
  EXPECT_EQ(desktop().writes().size(), 1u) << "only the calibration step";
}

TEST_F(ElementScrollingTest, ABarThatReadsTheSameAfterwardsIsUnverified) {
  NodeSpec ignoring = area(0.5, true);
  // The bar keeps its old value after the write, so reading it back cannot confirm the scroll.
  ignoring.children[0].writeRule("AXValue", {sim::WriteMode::Ignore});
  load(windowWith({std::move(ignoring)}));
  EXPECT_EQ(scroll("area", -1).reply["delivery"], "delivered_unverified");
}

TEST_F(ElementScrollingTest, ScrollToMovesTheRowIntoView) {
  load(windowWith({area(0.0, true, 20)}));
  // row15 spans 700..740 in a viewport of 100..500: 248 points further down.
  Outcome o = verb("scroll_to", "row15");
  // The row's bottom at 740 is 240 points below the area's bottom at 500, and a margin of 8 makes
  // 248.
  EXPECT_EQ(o.reply, (Json{{"verb", "scroll_to"}, {"how", "scrollBar"}, {"delivery", "delivered_verified"}}));
  EXPECT_NEAR(written(desktop(), 0), 248.0 / 600, 1e-9);
  // After the scroll the row spans 452..492, inside the area, so the second request has nothing to
  // do.
  EXPECT_EQ(verb("scroll_to", "row15").reply["already"], true);
}

TEST_F(ElementScrollingTest, ScrollToUpwardsKeepsTheMargin) {
  load(windowWith({area(0.5, true, 10)}));
  // row5's top lies 100 points above the area's top.
  ASSERT_EQ(verb("scroll_to", "row5").reply["delivery"], "delivered_verified");
  // The margin is added upwards too: 100 + 8 = 108 points, which gives 0.32.
  EXPECT_NEAR(written(desktop(), 0), 0.5 - 108.0 / 600, 1e-9);

  // The document's top is at 100 - 130 = -30, so row2 starts at 50, which is 50 points above the
  // area.
  load(windowWith({area(130.0 / 600, true, 10)}));
  ASSERT_EQ(verb("scroll_to", "row2").reply["delivery"], "delivered_verified");
  EXPECT_NEAR(written(desktop(), 0), (130.0 - 58.0) / 600, 1e-9) << "50 points above: -58";
}

TEST_F(ElementScrollingTest, ScrollToByActionAndItsRefusals) {
  NodeSpec stuck = area(0.0, true, 20);
  // The bar ignores writes, so row15 stays out of view and the request has to fail.
  stuck.children[0].writeRule("AXValue", {sim::WriteMode::Ignore});
  NodeSpec outer = NodeSpec("AXScrollArea")
                       .named("outer")
                       .at(0, 0, 800, 600)
                       .child(NodeSpec("AXScrollArea").named("inner").at(0, 0, 800, 600));
  load(windowWith({std::move(stuck),
                   NodeSpec("AXLink").named("far").at(0, 2000, 50, 20).action("AXScrollToVisible"),
                   NodeSpec("AXButton").named("offscreen").at(0, 2000, 50, 20), std::move(outer)}));
  // The action is accepted but the link does not move in this scene, hence unverified. "offscreen"
  // has neither the action nor a scroll area around it, and is refused.
  EXPECT_EQ(
      verb("scroll_to", "far", {{"budgetMs", 200}}).reply,
      (Json{{"verb", "scroll_to"}, {"how", "AXScrollToVisible"}, {"delivery", "delivered_unverified"}}));
  EXPECT_EQ(verb("scroll_to", "offscreen").message(), "this element cannot be scrolled into view");
  Outcome still = verb("scroll_to", "row15", {{"budgetMs", 200}});
  EXPECT_EQ(still.code(), "STATE_NOT_REACHED");
  EXPECT_EQ(still.message(), "it is still out of view; observe before continuing");
  // The search starts above the element, so a scroll area is not its own answer and the outermost
  // one has none.
  EXPECT_EQ(scrollAreaOf(element("inner")), element("outer"));
  EXPECT_EQ(scrollAreaOf(element("outer")), std::nullopt);
}

}  // namespace
}  // namespace tamsel::semantic
