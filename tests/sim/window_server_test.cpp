/*
 * Checks what the simulated window server makes of a scene: its window list, its shareable content
 * and the pixels of its captures. SetUp loads the common scene before each test, so a plain test
 * only asks the server. A test that needs a fault changes a fresh copy of that scene and loads it
 * again, which replaces the whole platform. That is why the server is fetched anew for each call
 * and not kept in a variable across a load.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/sim/window_picture.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using platform::Image;
using platform::WindowInfo;

Scene windowsScene() {
  Scene s;
  AppSpec app(70, "Paint");
  app.window(NodeSpec("AXWindow")
                 .named("w")
                 .title("Canvas")
                 .at(100, 50, 100, 80)
                 .number(9)
                 .child(NodeSpec("AXTextField").at(110, 60, 40, 20))
                 .child(NodeSpec("AXButton").at(160, 60, 30, 20))
                 .child(NodeSpec("AXGroup").at(180, 110, 100, 100)));  // partly outside the window
  app.window(NodeSpec("AXWindow")
                 .named("hidden")
                 .title("Min")
                 .at(0, 0, 200, 200)
                 .number(10)
                 .attr("AXMinimized", true));
  // Without a number this window gets no list entry: the full list has 4 entries, 9 and 10 from
  // the tree, 11 and 12 from the extra windows.
  app.window(NodeSpec("AXWindow").named("unnumbered").at(0, 0, 90, 70));
  s.app(app);
  ExtraWindow panel;
  panel.info = {11, "Inspector", 70, "Paint", 3, 0.9, Rect{{0, 0}, {90, 61}}, true};
  ExtraWindow desktopPicture;
  desktopPicture.info = {12, "", 1, "Finder", -2147483623, 1.0, Rect{{0, 0}, {1440, 900}}, true};
  s.extraWindows = {panel, desktopPicture};
  s.scale = 2;
  return s;
}

class WindowServerTest : public testing::SimTest {
 protected:
  void SetUp() override { load(windowsScene()); }
  // Takes pixels, not points, and reads the first of the pixel's four bytes. Nothing checks the
  // range, so x and y must lie inside the picture.
  static uint8_t grey(const Image& img, int x, int y) {
    return img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
  }
};

TEST_F(WindowServerTest, ListDerivesNumberedWindowsThenTheScenesOwnEntries) {
  auto list = platform::windowServer().windowList(true);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);  // the desktop picture is a desktop element
  const WindowInfo& w = (*list)[0];
  EXPECT_EQ(w.number, 9);
  EXPECT_EQ(w.title, "Canvas");
  EXPECT_EQ(w.ownerPid, 70);
  EXPECT_EQ(w.ownerName, "Paint");
  EXPECT_EQ(w.layer, 0);
  EXPECT_EQ(w.alpha, 1.0);
  EXPECT_EQ(w.bounds, (Rect{{100, 50}, {100, 80}}));
  EXPECT_EQ(w.onScreen, true);
  // The minimized window is listed even with `true`; that argument drops the desktop picture, not
  // windows that are off screen.
  EXPECT_EQ((*list)[1].onScreen, false);  // minimized
  EXPECT_EQ((*list)[2].layer, 3);
  EXPECT_EQ(platform::windowServer().windowList(false)->size(), 4u);
}

TEST_F(WindowServerTest, CaptureDrawsTheLayoutAtTheScenesScale) {
  auto content = platform::windowServer().shareableContent();
  ASSERT_TRUE(content.ok);
  ASSERT_FALSE(content.windows.empty());
  EXPECT_EQ(content.windows[0].windowId, 9u);
  double scale = platform::windowServer().pointPixelScale(9);
  ASSERT_EQ(scale, 2);
  // The size asked for is the window's 100 x 80 points times the scale of 2.
  auto shot = platform::windowServer().captureWindow(9, 200, 160, false);
  ASSERT_TRUE(shot.ok) << shot.error;
  const Image& img = shot.image;
  ASSERT_EQ(img.width, 200);
  ASSERT_EQ(img.height, 160);
  ASSERT_EQ(img.rgba.size(), 200u * 160 * 4);
  uint8_t border = grey(img, 0, 0);
  uint8_t window = grey(img, 5, 5);
  // Pixels count from the window's corner: (115 - 100) * 2 = 30 across and (65 - 50) * 2 = 30
  // down.
  uint8_t field = grey(img, 30, 30);    // point (115, 65)
  uint8_t button = grey(img, 130, 30);  // point (165, 65)
  // The group starts at pixel (160, 120) and would run to (360, 320); the picture ends at (200,
  // 160), so this pixel shows the part that is left.
  uint8_t group = grey(img, 190, 150);  // the visible corner of the group
  EXPECT_LT(border, window);
  EXPECT_GT(field, window);
  EXPECT_LT(button, window);
  EXPECT_EQ(group, shadeFor("AXGroup"));
  EXPECT_EQ(grey(img, 20, 20), border);  // the field's own border, 2 px wide at scale 2
  EXPECT_EQ(grey(img, 21, 21), border);
  EXPECT_EQ(img.rgba[3], 0xFF);
}

TEST_F(WindowServerTest, CaptureFailuresAndABoundedHang) {
  Scene s = windowsScene();
  s.captureAllowed = false;
  load(s);
  auto content = platform::windowServer().shareableContent();
  EXPECT_FALSE(content.ok);
  EXPECT_EQ(content.error, "the user declined screen recording for this application");
  EXPECT_FALSE(platform::windowServer().preflightCaptureAccess());

  s = windowsScene();
  s.shareableError = "display unavailable";
  load(s);
  EXPECT_EQ(platform::windowServer().shareableContent().error, "display unavailable");

  s = windowsScene();
  // Short, so that the test stays quick, yet enough for the capture to be given up with an error.
  s.captureHangSeconds = 0.05;
  load(s);
  auto shot = platform::windowServer().captureWindow(9, 200, 160, false);
  EXPECT_FALSE(shot.ok);
  EXPECT_EQ(shot.error, "the capture did not report back");
}

TEST_F(WindowServerTest, CapturesOnlyShareableWindows) {
  // 180 x 122 pixels are the panel's 90 x 61 points at scale 2.
  EXPECT_TRUE(platform::windowServer().captureWindow(11, 180, 122, false).ok);  // an entry without AX element
  auto gone = platform::windowServer().captureWindow(999, 10, 10, false);
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.error, "the window is no longer available");
}

TEST_F(WindowServerTest, NoListAtAll) {
  Scene s = windowsScene();
  s.windowListUnavailable = true;
  load(s);
  // No list at all is an empty optional, which callers can tell from a list without entries.
  EXPECT_FALSE(platform::windowServer().windowList(true));
}

}  // namespace
}  // namespace tamsel::sim
