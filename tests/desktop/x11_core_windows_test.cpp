// The helper's "windows" and "capture" operations on the real desktop: a
// toolkit window is listed with its X window number and frame, and its
// capture is a PNG file of that size that shows something.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "main/apps/window_capture.h"
#include "main/apps/window_list.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

// Follows one toolkit window through the list and capture operations and then reads the written
// PNG back with libpng. The process id selects the list entry, the window id links it to the
// capture, and the listed frame is the measure for both the reply and the decoded file. Only the
// size and the number of distinct colours are kept from the decoded pixels.
struct Decoded {
  int width = 0, height = 0;
  size_t colours = 0;
};

std::optional<Decoded> decodePng(const std::string& path) {
  png_image image{};
  // libpng's simplified API rejects an image whose version field is not set.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // The format has to be chosen before PNG_IMAGE_SIZE, which works out the buffer from it: RGBA
  // takes four bytes a pixel, so 10 by 10 needs 400.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use tightly packed rows, which the loop below relies on.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    colours.insert(uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 | pixels[i + 2]);
  return Decoded{int(image.width), int(image.height), colours.size()};
}

class X11CoreWindowsTest : public LinuxPlatformFixture<> {
 protected:
  X11CoreWindowsTest() : LinuxPlatformFixture({.trust = false}) {}
};

TEST_F(X11CoreWindowsTest, ListsAndCapturesAToolkitWindowAsAPng) {
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  unsigned long window = app->waitForWindow();
  ASSERT_NE(window, 0u);

  Json listed = apps::cgWindows(app->pid());
  // Fatal, since the lines below index the first entry.
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["windowId"], int64_t(window));
  EXPECT_EQ(listed[0]["onScreen"], true);
  const Json& frame = listed[0]["frame"];

  // The process id keeps test processes running side by side from writing to the same file.
  std::string path = "/tmp/tamsel-capture-" + std::to_string(getpid()) + ".png";
  Json reply = apps::capture(int64_t(window), path);
  EXPECT_EQ(reply["path"], path);
  EXPECT_EQ(reply["scale"], 1.0);
  EXPECT_EQ(reply["width"], frame["w"]);
  EXPECT_EQ(reply["height"], frame["h"]);
  auto png = decodePng(path);
  // Removed before the assertion, so that a PNG that does not decode is not left behind either.
  std::remove(path.c_str());
  ASSERT_TRUE(png) << "no PNG at " << path;
  EXPECT_EQ(png->width, frame["w"].get<int>());
  EXPECT_EQ(png->height, frame["h"].get<int>());
  EXPECT_GT(png->colours, 50u) << "the capture looks blank";
}

}  // namespace
}  // namespace tamsel::desktoptest
