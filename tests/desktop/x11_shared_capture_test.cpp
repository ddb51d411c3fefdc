// Pixels read through shared memory are the pixels the socket carries, the
// PNG of a capture decodes to them, servers without shared memory are read
// over the socket, and no segment outlives its reader.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "main/apps/png_encoder.h"
#include "platform/linux/x11/capture.h"
#include "platform/linux/x11/shared_image.h"
#include "platform/linux/x11/ewmh.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/private_server.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

namespace tamsel::desktoptest {
namespace {

using linuxdesk::PixelTransfer;
using linuxdesk::SharedPixels;
using linuxdesk::X11Connection;
using platform::Image;
using platform::Rect;

// Segments this process created that still exist (marked for removal or not).
int ownSegments() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // the header
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long key = 0, id = 0, perms = 0, size = 0, creator = 0;
    if (fields >> key >> id >> perms >> size >> creator && creator == getpid()) ++n;
  }
  return n;
}

std::optional<Image> decodePng(const std::vector<uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Image out{int(image.width), int(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

// A window on a 640x480 server without a window manager, painted by the
// server itself from a background of stripes so that every exposure
// repaints it.
constexpr int kLeft = 40, kTop = 30, kWidth = 203, kHeight = 121;
constexpr int kScreenWidth = 640, kScreenHeight = 480;

uint32_t stripeColour(int x, int y) {
  if (y >= 50 && y < 60) return 0x102030;
  static const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xfefefe, 0x804020};
  return colours[(x / 17) % 5];
}

Window openStripedWindow(Display* d, int left = kLeft, int top = kTop) {
  Window root = DefaultRootWindow(d);
  Pixmap background = XCreatePixmap(d, root, kWidth, kHeight, 24);
  GC gc = XCreateGC(d, background, 0, nullptr);
  for (int x = 0; x < kWidth; x += 17) {
    XSetForeground(d, gc, stripeColour(x, 0));
    XFillRectangle(d, background, gc, x, 0, 17, kHeight);
  }
  XSetForeground(d, gc, stripeColour(0, 50));
  XFillRectangle(d, background, gc, 0, 50, kWidth, 10);
  XSetWindowAttributes a{};
  a.background_pixmap = background;
  a.override_redirect = True;
  Window w = XCreateWindow(d, root, left, top, kWidth, kHeight, 0, 24, InputOutput, DefaultVisual(d, 0),
                           CWBackPixmap | CWOverrideRedirect, &a);
  XMapWindow(d, w);
  XFreeGC(d, gc);
  XFreePixmap(d, background);
  XSync(d, False);
  return w;
}

// "" when the image is the striped window at (left, top), with what lies
// off the screen transparent black.
std::string stripeMismatch(const Image& img, int left = kLeft, int top = kTop) {
  if (img.width != kWidth || img.height != kHeight)
    return "size " + std::to_string(img.width) + "x" + std::to_string(img.height);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = &img.rgba[(size_t(y) * kWidth + x) * 4];
      bool shown = left + x >= 0 && left + x < kScreenWidth && top + y >= 0 && top + y < kScreenHeight;
      uint32_t want = shown ? stripeColour(x, y) : 0;
      uint8_t alpha = shown ? 255 : 0;
      if (p[0] != (want >> 16 & 0xff) || p[1] != (want >> 8 & 0xff) || p[2] != (want & 0xff) || p[3] != alpha)
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  return "";
}

const Rect kStripes{{kLeft, kTop}, {kWidth, kHeight}};

TEST(X11SharedCaptureTest, ServersWithAndWithoutSharedMemoryGiveTheSamePixels) {
  struct Case {
    const char* name;
    std::string options;
    std::string host;  // reached over TCP when set, as a remote display is
    PixelTransfer expected;
  };
  for (const Case& c : {Case{"with MIT-SHM", "", "", PixelTransfer::SharedMemory},
                        Case{"without MIT-SHM", "-extension MIT-SHM", "", PixelTransfer::Socket},
                        Case{"over TCP", "-listen tcp", "127.0.0.1", PixelTransfer::Socket}}) {
    SCOPED_TRACE(c.name);
    PrivateServer server("", c.options);
    ASSERT_FALSE(server.display().empty());
    X11Connection x(c.host + server.display());
    auto lock = x.lock();
    ASSERT_NE(x.display(), nullptr);
    Window w = openStripedWindow(x.display());
    SharedPixels shared;
    for (int round = 0; round < 2; ++round) {  // the second reuses the segment
      PixelTransfer used = PixelTransfer::Socket;
      auto shot = linuxdesk::captureRegion(x, w, kStripes, &shared, &used);
      ASSERT_TRUE(shot.ok) << shot.error;
      EXPECT_EQ(used, c.expected);
      EXPECT_EQ(stripeMismatch(shot.image), "");
      auto decoded = decodePng(apps::encodePng(shot.image));
      ASSERT_TRUE(decoded);
      EXPECT_TRUE(decoded->rgba == shot.image.rgba);
    }
    PixelTransfer used = PixelTransfer::SharedMemory;
    auto overSocket = linuxdesk::captureRegion(x, w, kStripes, nullptr, &used);
    ASSERT_TRUE(overSocket.ok) << overSocket.error;
    EXPECT_EQ(used, PixelTransfer::Socket);
    EXPECT_EQ(stripeMismatch(overSocket.image), "");

    // Hanging over the edges: only the part on screen is read, in its place.
    for (auto [left, top] : {std::pair{-50, -40}, std::pair{500, 400}}) {
      Window edge = openStripedWindow(x.display(), left, top);
      Rect edgeBounds{{double(left), double(top)}, {kWidth, kHeight}};
      for (SharedPixels* way : {&shared, static_cast<SharedPixels*>(nullptr)}) {
        auto shot = linuxdesk::captureRegion(x, edge, edgeBounds, way, &used);
        ASSERT_TRUE(shot.ok) << shot.error;
        EXPECT_EQ(used, way ? c.expected : PixelTransfer::Socket);
        EXPECT_EQ(stripeMismatch(shot.image, left, top), "") << left << "," << top;
      }
      XDestroyWindow(x.display(), edge);
    }
  }
}

TEST(X11SharedCaptureTest, NoSegmentOutlivesItsReader) {
  int before = ownSegments();
  PrivateServer server;
  ASSERT_FALSE(server.display().empty());
  X11Connection x(server.display());
  auto lock = x.lock();
  ASSERT_NE(x.display(), nullptr);
  Window w = openStripedWindow(x.display());
  {
    SharedPixels shared;
    PixelTransfer used = PixelTransfer::Socket;
    ASSERT_TRUE(linuxdesk::captureRegion(x, w, kStripes, &shared, &used).ok);
    ASSERT_EQ(used, PixelTransfer::SharedMemory);
    EXPECT_EQ(ownSegments(), before + 1);
    // A larger read replaces the segment rather than adding one.
    Rect larger{{0, 0}, {640, 480}};
    ASSERT_TRUE(linuxdesk::captureRegion(x, DefaultRootWindow(x.display()), larger, &shared, &used).ok);
    EXPECT_EQ(used, PixelTransfer::SharedMemory);
    EXPECT_EQ(ownSegments(), before + 1);
    EXPECT_GE(shared.heldBytes(), size_t(640) * 480 * 4);
    shared.release();
    EXPECT_EQ(shared.heldBytes(), 0u);
    EXPECT_EQ(ownSegments(), before);
    ASSERT_TRUE(linuxdesk::captureRegion(x, w, kStripes, &shared, &used).ok);
    EXPECT_EQ(ownSegments(), before + 1);
  }
  EXPECT_EQ(ownSegments(), before);

  // A server that dies under a held segment: letting go neither hangs nor
  // leaves the segment behind.
  {
    SharedPixels shared;
    ASSERT_TRUE(linuxdesk::captureRegion(x, w, kStripes, &shared).ok);
    EXPECT_EQ(ownSegments(), before + 1);
    server.stop();
    EXPECT_FALSE(linuxdesk::captureRegion(x, w, kStripes, &shared).ok);
  }
  EXPECT_EQ(ownSegments(), before);
}

TEST(X11SharedCaptureTest, AToolkitWindowReadsAlikeBothWaysAndItsPngDecodesToIt) {
  if (auto why = desktopMissing(); !why.empty()) GTEST_SKIP() << why;
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  unsigned long id = app->waitForWindow();
  ASSERT_NE(id, 0u);
  X11Connection x;
  auto lock = x.lock();
  ASSERT_NE(x.display(), nullptr);
  auto atoms = linuxdesk::EwmhAtoms::intern(x.display());
  auto window = linuxdesk::describeWindow(x.display(), atoms, id);
  ASSERT_TRUE(window);
  SharedPixels shared;
  Image viaShared, viaSocket;
  // A blinking caret may change a few pixels between two reads; it stops
  // blinking after a while.
  bool alike = eventually(
      [&] {
        PixelTransfer used = PixelTransfer::Socket;
        auto a = linuxdesk::captureRegion(x, window->frame, window->bounds, &shared, &used);
        EXPECT_EQ(used, PixelTransfer::SharedMemory);
        auto b = linuxdesk::captureRegion(x, window->frame, window->bounds);
        if (!a.ok || !b.ok) return false;
        viaShared = std::move(a.image), viaSocket = std::move(b.image);
        return viaShared.rgba == viaSocket.rgba;
      },
      30);
  EXPECT_TRUE(alike);
  EXPECT_EQ(viaShared.width, int(window->bounds.width()));
  EXPECT_EQ(viaShared.height, int(window->bounds.height()));
  auto decoded = decodePng(apps::encodePng(viaShared));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, viaShared.width);
  EXPECT_TRUE(decoded->rgba == viaShared.rgba);
}

}  // namespace
}  // namespace tamsel::desktoptest
