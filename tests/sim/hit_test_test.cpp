/*
 * Checks which element is found at a screen point, both across the whole desktop and within one
 * app. The scene overlaps two windows so that stacking order decides some points, and a helper
 * turns each result into a node name or an error text for easy comparison. Tests then open a menu,
 * switch the front app or hang one, and ask again at the same points.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using platform::Element;

// Two overlapping windows of different apps; the first app is in front and
// has a menu that can open over the second app's window.
Scene overlapScene() {
  // Both windows span y 100 to 400; the front one spans x 100 to 400 and the back one 300 to 600,
  // so they overlap between 300 and 400. The group fills the back window, which is why hits there
  // give "bg" and not "bw".
  Scene s;
  AppSpec front(60, "Front");
  front.menuBar(
      NodeSpec("AXMenuBar")
          .at(0, 0, 1000, 24)
          .child(NodeSpec("AXMenuBarItem")
                     .named("item")
                     .at(10, 0, 40, 24)
                     .child(NodeSpec("AXMenu")
                                .named("menu")
                                .at(10, 24, 0, 0)
                                .child(NodeSpec("AXMenuItem").named("entry").at(10, 24, 200, 22)))));
  front.window(NodeSpec("AXWindow")
                   .named("fw")
                   .at(100, 100, 300, 300)
                   .number(1)
                   .child(NodeSpec("AXButton").named("fb").at(120, 120, 80, 30)));
  AppSpec back(61, "Back");
  back.window(NodeSpec("AXWindow")
                  .named("bw")
                  .at(300, 100, 300, 300)
                  .number(2)
                  .child(NodeSpec("AXGroup")
                             .named("bg")
                             .at(300, 100, 300, 300)
                             .child(NodeSpec("AXButton").named("bb").at(450, 150, 80, 30))));
  s.app(front);
  s.app(back);
  s.front = 60;
  return s;
}

class HitTestTest : public testing::SimTest {
 protected:
  void SetUp() override { load(overlapScene()); }
  std::string hit(const Element& root, float x, float y) {
    Element out;
    AXStatus s = platform::ax().elementAtPosition(root, x, y, &out);
    if (s != AXStatus::Success) return "error " + std::to_string(platform::code(s));
    // Only these names are recognised; another node, such as the unnamed menu bar, comes back as
    // "?".
    for (const char* n : {"fw", "fb", "bw", "bg", "bb", "entry", "menu", "item"})
      if (out == element(n)) return n;
    return "?";
  }
};

TEST_F(HitTestTest, SystemWideFollowsStackingAcrossApps) {
  Element sys = platform::ax().systemWideElement();
  struct Case {
    float x, y;
    const char* expected;
  };
  // The point 20, 30 lies within the frame of "entry", which is 10 to 210 by 24 to 46, but the
  // menu around it has no size yet, so the item must not be found.
  const Case cases[] = {
      {130, 130, "fb"},                                      // deepest element
      {350, 150, "fw"},                                      // overlap: the front window wins
      {460, 160, "bb"},                                      // only the back window is there
      {550, 350, "bg"},           {20, 30, "error -25212"},  // a closed menu shows nothing
      {800, 800, "error -25212"},                            // over nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(hit(sys, c.x, c.y), c.expected);
  }
  // Giving the menu a size is all it takes to make the same point find its item.
  desktop().apply(openMenu("menu", Rect{{10, 24}, {200, 22}}));
  EXPECT_EQ(hit(sys, 20, 30), "entry");
  desktop().setFront(61);
  EXPECT_EQ(hit(sys, 350, 150), "bg");
}

// Stacking between apps does not matter here: app 61 finds its own group at a point that the other
// app's window covers, and app 60 finds nothing where only the back window lies.
TEST_F(HitTestTest, AnApplicationOnlyAnswersForItsOwnWindows) {
  EXPECT_EQ(hit(platform::ax().applicationElement(61), 350, 150), "bg");
  EXPECT_EQ(hit(platform::ax().applicationElement(60), 460, 160), "error -25212");
}

// A system-wide query waits for the app under the point. With 61 hung, a point over its window
// costs the full default timeout, while a point over the front app is still answered.
TEST_F(HitTestTest, AHungAppUnderThePointerTimesOut) {
  desktop().setHung(61, true);
  double start = desktop().now();
  EXPECT_EQ(hit(platform::ax().systemWideElement(), 460, 160), "error -25204");
  EXPECT_DOUBLE_EQ(desktop().now() - start, kDefaultMessagingTimeout);
  EXPECT_EQ(hit(platform::ax().systemWideElement(), 130, 130), "fb");
}

}  // namespace
}  // namespace tamsel::sim
