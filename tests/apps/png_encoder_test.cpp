// PNG files decode, with an independent decoder, to exactly the pixels that
// were encoded, whatever their size and content.
#include "main/apps/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <functional>
#include <random>
#include <string>

namespace tamsel::apps {
namespace {

using platform::Image;

// Returns nullopt when libpng rejects either the header or the pixel data, so a damaged file shows
// up as a missing image. The row stride of 0 passed at the end asks for tightly packed rows, which
// is the layout Image uses.
std::optional<Image> decode(const std::vector<uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the buffer can be sized only after RGBA is chosen: 4
  // bytes a pixel, 140 for a 7 by 5 image.
  Image out{static_cast<int>(image.width), static_cast<int>(image.height),
            std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

using Painter = std::function<void(int x, int y, uint8_t* rgba)>;

Image paint(int w, int h, const Painter& p) {
  Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p(x, y, &img.rgba[(static_cast<size_t>(y) * w + x) * 4]);
  return img;
}

// Flat panels with edges and some text-like speckle, as windows look.
void panels(int x, int y, uint8_t* p) {
  bool edge = x % 120 == 0 || y % 32 == 0;
  // At x = 130, y = 40 the pixel lies in panel column 1, row 1, so shade is 202 and the pixel
  // becomes 202, 192, 101, 255.
  uint8_t shade = edge ? 40 : static_cast<uint8_t>(200 + (x / 120 + y / 32) % 40);
  if ((x * 7 + y * 13) % 97 == 0) shade = 0;
  // A speckle has shade 0, and its green byte wraps round to 246.
  p[0] = shade, p[1] = static_cast<uint8_t>(shade - 10), p[2] = static_cast<uint8_t>(shade / 2), p[3] = 255;
}

// Alpha is 0 along the first row and column while the colours there still vary, so an encoder that
// dropped the colour of transparent pixels would be caught.
void gradient(int x, int y, uint8_t* p) {
  p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x + y);
  p[3] = static_cast<uint8_t>(x * y);
}

// The generator sits behind a shared_ptr because std::function copies its target: copies of one
// painter carry on a single sequence. The fixed seed gives the same picture on each run.
Painter noise() {
  auto rng = std::make_shared<std::mt19937>(7);
  return [rng](int, int, uint8_t* p) {
    uint32_t v = (*rng)();
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
}

struct Case {
  const char* name;
  int width, height;
  Painter painter;
};

TEST(PngEncoderTest, DecodesToTheSamePixels) {
  // Large ones are deflated in several strips; noise does not compress, so
  // its output outgrows any estimate made from flat pictures.
  for (const Case& c :
       {Case{"one pixel", 1, 1, gradient}, Case{"odd size", 7, 5, gradient},
        Case{"one long row", 3000, 1, gradient}, Case{"one tall column", 1, 3000, gradient},
        Case{"window", 1366, 741, panels}, Case{"window of gradients", 1366, 741, gradient},
        Case{"window of noise", 1366, 741, noise()}, Case{"few rows, many bytes", 40000, 3, noise()},
        Case{"transparent", 300, 200, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 0; }}}) {
    SCOPED_TRACE(c.name);
    Image img = paint(c.width, c.height, c.painter);
    std::vector<uint8_t> png = encodePng(img);
    ASSERT_FALSE(png.empty());
    auto back = decode(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, img.width);
    EXPECT_EQ(back->height, img.height);
    EXPECT_TRUE(back->rgba == img.rgba);
  }
}

TEST(PngEncoderTest, FlatWindowsCompressWell) {
  Image img = paint(1366, 741, panels);
  // The picture holds 1366 * 741 * 4 = 4,048,824 bytes, so the file must stay below 404,882.
  EXPECT_LT(encodePng(img).size(), img.rgba.size() / 10);
}

}  // namespace
}  // namespace tamsel::apps
