/*
 * Checks how cgWindows turns the desktop's window list into a JSON array for one process. A shared
 * scene mixes windows that belong in the result with others that each fail one condition, so a
 * single comparison covers filtering, order, rounding and defaults. Each test loads its scene
 * before asking, and further cases cover ill-formed titles, a process without windows and a
 * missing list.
 */
#include "main/apps/window_list.h"

#include <gtest/gtest.h>

#include "tests/support/sim_fixture.h"

namespace tamsel::apps {
namespace {

using platform::Rect;
using platform::WindowInfo;
using sim::AppSpec;
using sim::ExtraWindow;
using sim::NodeSpec;
using sim::Scene;

// Title and on-screen state stay unset, so a listed window built here shows the defaults for them.
ExtraWindow extra(std::optional<platform::Pid> owner, std::optional<int64_t> layer,
                  std::optional<Rect> bounds, std::optional<int64_t> number) {
  ExtraWindow w;
  w.info.ownerPid = owner;
  w.info.layer = layer;
  w.info.bounds = bounds;
  w.info.number = number;
  return w;
}

Scene windowsScene() {
  Scene scene;
  // The sizes sit on both sides of the limits: Doc at 81 by 61 is listed, while Narrow at width 80
  // and Flat at height 60 are not, so a window must exceed both 80 and 60.
  scene
      .app(AppSpec(100, "Editor")
               .window(NodeSpec("AXWindow").title("Doc").number(11).at(10.9, -3.7, 81, 61))
               .window(NodeSpec("AXWindow").title("Narrow").number(12).at(0, 0, 80, 500))
               .window(NodeSpec("AXWindow").title("Flat").number(13).at(0, 0, 500, 60))
               .window(NodeSpec("AXWindow")
                           .title("Hidden")
                           .number(14)
                           .at(-20.5, 30.99, 300.2, 200)
                           .attr("AXMinimized", true)))
      .app(AppSpec(200, "Other").window(NodeSpec("AXWindow").title("Theirs").number(21).at(0, 0, 500, 500)));
  Rect big{{0, 0}, {400, 300}};
  // The first four must each be left out for one reason: layer 3, or a missing layer, bounds or
  // owner. The last lacks only a number and must be listed.
  scene.extraWindows = {extra(100, 3, big, 31),             // a floating panel
                        extra(100, std::nullopt, big, 32),  // no layer
                        extra(100, 0, std::nullopt, 33),    // no bounds
                        extra(std::nullopt, 0, big, 34),    // no owner
                        extra(100, 0, big, std::nullopt)};  // only the required facts
  return scene;
}

class WindowListTest : public testing::SimTest {};

TEST_F(WindowListTest, ListsOrdinaryWindowsOfTheProcess) {
  load(windowsScene());
  // Frames are cut toward zero, not floored: -3.7 becomes -3 and -20.5 becomes -20. The last entry
  // shows the defaults: id 0, an empty title and not on screen.
  Json expected = Json::array({Json{{"windowId", 11},
                                    {"title", "Doc"},
                                    {"onScreen", true},
                                    {"frame", {{"x", 10}, {"y", -3}, {"w", 81}, {"h", 61}}}},
                               Json{{"windowId", 14},
                                    {"title", "Hidden"},
                                    {"onScreen", false},
                                    {"frame", {{"x", -20}, {"y", 30}, {"w", 300}, {"h", 200}}}},
                               Json{{"windowId", 0},
                                    {"title", ""},
                                    {"onScreen", false},
                                    {"frame", {{"x", 0}, {"y", 0}, {"w", 400}, {"h", 300}}}}});
  EXPECT_EQ(cgWindows(100), expected);
}

TEST_F(WindowListTest, IllFormedTitlesAreMendedNotFatal) {
  struct Case {
    std::string title;
    std::string listed;
  };
  // Each bad byte is replaced by its own U+FFFD, so the three bytes ED A0 BD become three
  // replacement characters.
  const Case cases[] = {
      // A lone high surrogate as UTF-16 text leaves it: each byte mended.
      {"B\xED\xA0\xBD", "B\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xFFok", "\xEF\xBF\xBDok"},
      {"ok", "ok"},
  };
  for (const auto& c : cases) {
    Scene scene;
    scene.app(
        AppSpec(100, "Editor").window(NodeSpec("AXWindow").title(c.title).number(11).at(0, 0, 300, 200)));
    load(scene);
    Json windows = cgWindows(100);
    // Stops the test here if the window is missing, since the next line indexes the first entry.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]["title"], c.listed);
    EXPECT_NO_THROW((void)windows.dump()) << c.listed;
  }
}

TEST_F(WindowListTest, ProcessWithoutWindowsGetsAnEmptyArray) {
  load(windowsScene());
  // No application in the scene has pid 999; the answer must be an empty array, not null.
  EXPECT_EQ(cgWindows(999), Json::array());
}

TEST_F(WindowListTest, MissingWindowListGivesAnEmptyArray) {
  Scene scene = windowsScene();
  // The windows stay in the scene, so the empty result can come only from the list being
  // unavailable.
  scene.windowListUnavailable = true;
  load(scene);
  EXPECT_EQ(cgWindows(100), Json::array());
}

}  // namespace
}  // namespace tamsel::apps
