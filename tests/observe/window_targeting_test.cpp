/*
 * Checks, on a simulated desktop, how a window is chosen by number, title or focus, how a window
 * element is tied to an entry of the window list, and how an element leads to its window and its
 * vertical scroll bar. Each test describes a scene, loads it and then looks elements up by node
 * name, so the load must come before the lookups. A scene edited after its load has to be loaded
 * again. Near misses stand beside the right answers, so that a looser match would fail.
 */
#include "main/observe/window_targeting.h"

#include <gtest/gtest.h>

#include "main/ax/primitives.h"
#include "tests/observe/observe_kit.h"

namespace tamsel::observe {
namespace {

using kit::kPid;
using platform::Value;
using sim::AppSpec;
using sim::NodeSpec;
using sim::ref;
using sim::Scene;

// Without a number the window gets no number attribute at all, so its frame is what is left to
// match. The frames differ in `x` alone.
NodeSpec win(const std::string& name, const std::string& title, std::optional<int64_t> number, double x = 0) {
  NodeSpec w = NodeSpec("AXWindow").named(name).title(title).at(x, 0, 400, 300);
  if (number) w.number(*number);
  return w;
}

// An entry of the window list with no element of its own in the scene. The owner can be overridden
// to place a foreign window over one of the application's.
sim::ExtraWindow listed(int64_t number, platform::Rect bounds, platform::Pid owner = kPid) {
  sim::ExtraWindow w;
  w.info.number = number;
  w.info.ownerPid = owner;
  w.info.layer = 0;
  w.info.bounds = bounds;
  return w;
}

class WindowTargeting : public testing::SimTest {
 protected:
  std::optional<platform::Element> pick(std::optional<std::string> title, std::optional<int64_t> id) {
    return windowElement(ax::appElement(kPid), title, id, kPid);
  }
};

TEST_F(WindowTargeting, ChoosesByNumberThenTitleThenFocus) {
  Scene scene;
  scene.app(AppSpec(kPid, "Editor")
                .window(win("notes", "Notes — draft", 21))
                .window(win("mail", "Mail", 22, 500))
                .window(win("notes2", "Notes — final", 23, 1000)));
  // The focused window is the second one, so a fallback to the first window would not pass for a
  // fallback to focus.
  scene.apps[0].focusedWindow = "mail";
  load(scene);
  struct Case {
    std::optional<std::string> title;
    std::optional<int64_t> id;
    std::string expected;  ///< node name, "" for none
  };
  // A number decides alone: 21 beats the title "Mail", and the unknown 99 gives none although
  // "Mail" exists. Titles match by part and by case: "Not" fits two windows and takes the first,
  // "final" fits one, "notes" fits none. An empty title counts as no title and leads to the
  // focused window.
  const Case cases[] = {
      {std::nullopt, 23, "notes2"},
      {std::string("Mail"), 21, "notes"},
      {std::string("Mail"), 99, ""},
      {std::string("Not"), std::nullopt, "notes"},
      {std::string("final"), std::nullopt, "notes2"},
      {std::string("notes"), std::nullopt, ""},
      {std::string(""), std::nullopt, "mail"},
      {std::nullopt, std::nullopt, "mail"},
  };
  for (const Case& c : cases) {
    auto w = pick(c.title, c.id);
    if (c.expected.empty()) {
      EXPECT_FALSE(w) << c.title.value_or("-");
    } else {
      // Must be an assertion that ends the test, because the next line dereferences the result.
      ASSERT_TRUE(w) << c.title.value_or("-");
      EXPECT_EQ(*w, element(c.expected)) << c.title.value_or("-");
    }
  }
}

TEST_F(WindowTargeting, FallsBackToTheMainThenTheFirstWindow) {
  Scene scene;
  scene.app(AppSpec(kPid, "Editor").window(win("a", "A", 1)).window(win("b", "B", 2, 500)));
  scene.apps[0].mainWindow = "b";
  // With the focused window unreadable, the main window is next. It is "b", the second window, so
  // "a" here would mean that step was skipped.
  scene.apps[0].root.readError("AXFocusedWindow", platform::AXStatus::NoValue);
  load(scene);
  EXPECT_EQ(pick(std::nullopt, std::nullopt), element("b"));

  // Now neither attribute can be read, which leaves the first window in the list.
  scene.apps[0].root.readError("AXMainWindow", platform::AXStatus::NoValue);
  load(scene);
  EXPECT_EQ(pick(std::nullopt, std::nullopt), element("a"));
}

TEST_F(WindowTargeting, WindowNumbersFallBackToOneMatchingFrame) {
  // Sets no window number, so each window below has either none or the unusable one its test line
  // adds.
  auto at = [](const std::string& name, double x, double y, double w, double h) {
    return NodeSpec("AXWindow").named(name).title(name).at(x, y, w, h);
  };
  Scene scene;
  scene.app(AppSpec(kPid, "Editor")
                .window(at("zero", 1.5, 1.5, 401.5, 301.5).attr("AXWindowNumber", Value(0)))
                .window(at("negative", 2000, 0, 400, 300).attr("AXWindowNumber", Value(-3)))
                .window(at("none", 500, 0, 400, 300))
                .window(at("stacked", 1000, 0, 400, 300))
                .window(at("off", 1500, 0, 400, 300)));
  // "zero" is 1.5 points off its entry; two entries sit on "stacked"; the
  // entry near "off" is 2 points off in y; 76 belongs to another process.
  scene.extraWindows = {listed(71, {{0, 0}, {400, 300}}),
                        listed(77, {{2000, 0}, {400, 300}}),
                        listed(72, {{501, 1}, {399, 301}}),
                        listed(73, {{1000, 0}, {400, 300}}),
                        listed(74, {{1000, 0}, {400, 300}}),
                        listed(75, {{1500, 2}, {400, 300}}),
                        listed(76, {{500, 0}, {400, 300}}, kPid + 1)};
  load(scene);
  // A number of 0 or below is treated as missing, and the frame decides. Here x, y, width and
  // height are each 1.5 points off entry 71 and still match, while the 2 points in y at "off" do
  // not.
  EXPECT_EQ(targetWindowId(kPid, element("zero")), 71);
  EXPECT_EQ(targetWindowId(kPid, element("negative")), 77);
  // Entry 76 has exactly this frame but another owner. If it counted, two entries would fit and
  // the answer would be none, as for "stacked".
  EXPECT_EQ(targetWindowId(kPid, element("none")), 72);
  EXPECT_EQ(targetWindowId(kPid, element("stacked")), std::nullopt);
  EXPECT_EQ(targetWindowId(kPid, element("off")), std::nullopt);
  // Choosing by number uses the same frame match: "none" has no number itself, yet 72 finds it.
  EXPECT_EQ(pick(std::nullopt, 72), element("none"));
}

TEST_F(WindowTargeting, OwnNumberWinsAndAnUnreadableFrameGivesNone) {
  Scene scene;
  scene.app(AppSpec(kPid, "Editor")
                .window(win("own", "Own", 5))
                .window(win("blind", "Blind", std::nullopt)
                            .readError("AXPosition", platform::AXStatus::CannotComplete)));
  // Entry 9 lies exactly on both windows. "own" must still answer 5, and "blind" would get 9 if
  // its position could be read.
  scene.extraWindows = {listed(9, {{0, 0}, {400, 300}})};
  load(scene);
  EXPECT_EQ(targetWindowId(kPid, element("own")), 5);
  EXPECT_EQ(targetWindowId(kPid, element("blind")), std::nullopt);
}

TEST_F(WindowTargeting, TargetWindowAndVerticalBar) {
  load(kit::oneWindow({
      NodeSpec("AXScrollArea")
          .named("usable")
          .at(0, 0, 400, 300)
          .attr("AXVerticalScrollBar", ref("bar1"))
          .child(NodeSpec("AXScrollBar")
                     .named("bar1")
                     .value(Value(0.0))
                     .canSet("AXValue")
                     .child(NodeSpec("AXButton").named("deep"))),
      NodeSpec("AXScrollArea")
          .named("readonly")
          .at(0, 0, 400, 300)
          .attr("AXVerticalScrollBar", ref("bar2"))
          .child(NodeSpec("AXScrollBar").named("bar2").value(Value(0.0))),
      NodeSpec("AXScrollArea")
          .named("textual")
          .at(0, 0, 400, 300)
          .attr("AXVerticalScrollBar", ref("bar3"))
          .child(NodeSpec("AXScrollBar").named("bar3").value("top").canSet("AXValue")),
      NodeSpec("AXScrollArea").named("barless").at(0, 0, 400, 300),
  }));
  EXPECT_EQ(targetWindow(element("window")), element("window"));
  // The climb passes the scroll bar and the scroll area before it reaches the window; a window
  // itself is its own answer.
  EXPECT_EQ(targetWindow(element("deep")), element("window"));
  // A bar counts when its value is a number and can be set. "readonly" lacks the second, "textual"
  // the first, and "barless" names no bar.
  EXPECT_EQ(verticalBar(element("usable")), element("bar1"));
  EXPECT_EQ(verticalBar(element("readonly")), std::nullopt);
  EXPECT_EQ(verticalBar(element("textual")), std::nullopt);
  EXPECT_EQ(verticalBar(element("barless")), std::nullopt);
}

}  // namespace
}  // namespace tamsel::observe
