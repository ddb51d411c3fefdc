// Window capture against a window of known colour and a real toolkit window.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "tests/desktop/support/linux_platform_fixture.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/test_window.h"

namespace tamsel::desktoptest {
namespace {

using platform::CaptureResult;
using platform::Rect;

// Captures windows through the platform's window server and checks the size, the colours and the
// error answers. Tests that expect an image look up the window's frame in the shareable content
// first and ask for a capture of that size, so the listing and the capture must agree on the
// window id. Colour checks turn desktop coordinates into image coordinates by subtracting the
// frame's origin. The fixture adds no state of its own; the helpers work on the platform_ of the
// base fixture.
class X11CaptureTest : public LinuxPlatformFixture<> {
 protected:
  X11CaptureTest() : LinuxPlatformFixture({.trust = false}) {}

  // A listing that fails is recorded as a test failure but does not stop the test. The result is
  // then usually empty, as it is for a window that is not listed, so callers assert on it before
  // using the frame.
  std::optional<Rect> shareableFrame(unsigned long window) {
    auto content = platform_->windowServer->shareableContent();
    EXPECT_TRUE(content.ok) << content.error;
    for (const auto& w : content.windows)
      if (w.windowId == window) return w.frame;
    return std::nullopt;
  }

  // Fractions of the frame size are cut off, and the tests cut their expected width and height the
  // same way.
  CaptureResult capture(unsigned long window, const Rect& frame) {
    return platform_->windowServer->captureWindow(static_cast<uint32_t>(window), int(frame.width()),
                                                  int(frame.height()), false);
  }
};

// Rows follow each other without padding, four bytes to a pixel: (3, 2) in an image 100 wide
// starts at byte (2 * 100 + 3) * 4 = 812. The point must lie inside the image, and the pointer is
// good only as long as the image's buffer.
const uint8_t* pixel(const platform::Image& img, int x, int y) {
  return &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
}

TEST_F(X11CaptureTest, CapturesTheFramedWindowWithItsColours) {
  // The three channels all differ, so an image with red and blue swapped would read 00 80 ff and
  // fail.
  auto window = TestWindow::open("capture colours", 0xff8000);
  ASSERT_TRUE(window);
  auto frame = shareableFrame(window->id());
  ASSERT_TRUE(frame) << "the test window is not shareable";
  EXPECT_EQ(platform_->windowServer->pointPixelScale(window->id()), 1.0);
  auto shot = capture(window->id(), *frame);
  ASSERT_TRUE(shot.ok) << shot.error;
  EXPECT_EQ(shot.image.width, int(frame->width()));
  EXPECT_EQ(shot.image.height, int(frame->height()));
  // Fatal on purpose, because pixel() below indexes the buffer from the width alone.
  ASSERT_EQ(shot.image.rgba.size(), size_t(shot.image.width) * shot.image.height * 4);
  // The client area sits inside the frame; its middle is the window's colour.
  Rect client = window->clientArea();
  // With a frame at x 100 and a client area 200 wide at x 110, this gives 110 - 100 + 100 = 110,
  // counted from the image's left edge.
  int cx = int(client.origin.x - frame->origin.x + client.width() / 2);
  int cy = int(client.origin.y - frame->origin.y + client.height() / 2);
  const uint8_t* p = pixel(shot.image, cx, cy);
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0xff, 0x80, 0x00, 0xff}));
}

TEST_F(X11CaptureTest, CapturesAToolkitWindowAtTheRequestedSize) {
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  unsigned long window = app->waitForWindow();
  ASSERT_NE(window, 0u);
  auto frame = shareableFrame(window);
  ASSERT_TRUE(frame);
  auto shot = capture(window, *frame);
  ASSERT_TRUE(shot.ok) << shot.error;
  EXPECT_EQ(shot.image.width, int(frame->width()));
  std::set<uint32_t> colours;
  // Alpha is left out of the packed value, so differences in transparency alone do not count as
  // colours. Writing the bound as i + 3 < size also keeps an empty buffer from wrapping around.
  for (size_t i = 0; i + 3 < shot.image.rgba.size(); i += 4)
    colours.insert(uint32_t(shot.image.rgba[i]) << 16 | uint32_t(shot.image.rgba[i + 1]) << 8 |
                   shot.image.rgba[i + 2]);
  EXPECT_GT(colours.size(), 50u) << "the capture looks blank";

  // Integer division drops the odd pixel, 801 becoming 400, and the expectations below divide
  // alike.
  auto half = platform_->windowServer->captureWindow(uint32_t(window), shot.image.width / 2,
                                                     shot.image.height / 2, false);
  ASSERT_TRUE(half.ok) << half.error;
  EXPECT_EQ(half.image.width, shot.image.width / 2);
  EXPECT_EQ(half.image.height, shot.image.height / 2);
}

TEST_F(X11CaptureTest, CoveredWindowsStillShowTheirOwnContents) {
  auto below = TestWindow::open("capture below", 0x00ff00);
  ASSERT_TRUE(below);
  auto frame = shareableFrame(below->id());
  ASSERT_TRUE(frame);
  ASSERT_TRUE(capture(below->id(), *frame).ok);  // from here on contents are kept
  auto above = TestWindow::open("capture above", 0x0000ff, 600, 500);
  ASSERT_TRUE(above);
  ASSERT_TRUE(above->focus());
  pauseSeconds(0.3);
  Rect client = below->clientArea();
  // Where the two windows end up is not set here, so the overlap is checked; without it a green
  // pixel would prove nothing about covered windows.
  ASSERT_TRUE(above->clientArea().contains(platform::Point{client.origin.x + 10, client.origin.y + 10}))
      << "the test needs the point covered";
  auto shot = capture(below->id(), *frame);
  ASSERT_TRUE(shot.ok) << shot.error;
  const uint8_t* p = pixel(shot.image, int(client.origin.x - frame->origin.x + 10),
                           int(client.origin.y - frame->origin.y + 10));
  // Blue here would mean the pixels came from the screen and not from the window itself.
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0, 0xff, 0}));
}

TEST_F(X11CaptureTest, CaptureRunsOnAWorkerThreadBesideTheRequestThread) {
  auto window = TestWindow::open("capture thread", 0x336699);
  ASSERT_TRUE(window);
  auto frame = shareableFrame(window->id());
  ASSERT_TRUE(frame);
  // The task borrows window and frame by reference. Both are declared before the future, whose
  // destructor waits for the task, so they outlive it even if the test ends early.
  auto worker = std::async(std::launch::async, [&] {
    int ok = 0;
    for (int i = 0; i < 5; ++i) ok += capture(window->id(), *frame).ok;
    return ok;
  });
  int listed = 0;
  for (int i = 0; i < 20; ++i) listed += platform_->windowServer->windowList(true).has_value();
  EXPECT_EQ(worker.get(), 5);
  EXPECT_EQ(listed, 20);
}

TEST_F(X11CaptureTest, WindowsThatAreNotClientsCannotBeCaptured) {
  // 0 is X11's "no window", and 0x7fffffff has bits set above the 29 that an X resource id may
  // use.
  for (uint32_t id : {0u, 1u, 0x7fffffffu}) {
    auto shot = platform_->windowServer->captureWindow(id, 100, 100, false);
    EXPECT_FALSE(shot.ok) << id;
    EXPECT_EQ(shot.error, "The window is not a window of the display.");
  }
  // Access is still reported as granted, so the refusals above concern the ids and not a
  // permission.
  EXPECT_TRUE(platform_->windowServer->preflightCaptureAccess());
  EXPECT_TRUE(platform_->windowServer->requestCaptureAccess());
}

}  // namespace
}  // namespace tamsel::desktoptest
