/*
 * Draws and measures single lines of UTF-8 text with FreeType, blending glyphs into an RGBA image.
 * One font face is loaded at construction and shared by all calls under a mutex. If loading fails,
 * ready returns false, draw returns its starting x and measure returns 0.
 */
#include "platform/sim/text_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tamsel::sim {
namespace {

// Code points of UTF-8 text; anything ill-formed becomes U+FFFD, one per byte.
std::vector<uint32_t> codePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (b(i + k) & 0xC0) == 0x80;
      cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0, below the least value 0x80, so each of its two
    // bytes becomes U+FFFD.
    const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : len == 4 ? 0x10000 : 0;
    ok = ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp < 0xE000);
    out.push_back(ok ? cp : 0xFFFD);
    i += ok ? len : 1;
  }
  return out;
}

}  // namespace

struct TextRenderer::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int size = 0;  ///< pixel size last set

  bool setSize(int px) {
    if (px == size) return true;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) return false;
    // Stored only after success, so a size that failed is tried again next time.
    size = px;
    return true;
  }
};

TextRenderer::TextRenderer() {
  auto f = std::make_unique<Face>();
  if (FT_Init_FreeType(&f->library) != 0) return;
  if (FT_New_Face(f->library, kFontPath, 0, &f->face) != 0) {
    // Face has no destructor that frees the library, so it is released by hand here.
    FT_Done_FreeType(f->library);
    return;
  }
  face_ = std::move(f);
}

TextRenderer::~TextRenderer() {
  if (!face_) return;
  // The face goes first because it belongs to the library.
  FT_Done_Face(face_->face);
  FT_Done_FreeType(face_->library);
}

bool TextRenderer::ready() const { return face_ != nullptr; }

int TextRenderer::draw(platform::Image& image, int x, int baseline, int pixelSize, const std::string& text,
                       uint8_t shade, Clip clip) const {
  if (!face_ || pixelSize <= 0) return x;
  // Size and glyph slot are shared state that each FT_Load_Char overwrites, so the lock covers the
  // whole text.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!face_->setSize(pixelSize)) return x;
  // Clamping to the image keeps the pixel index below inside the buffer, even when the caller's
  // clip is larger.
  clip.x0 = std::max(clip.x0, 0);
  clip.y0 = std::max(clip.y0, 0);
  clip.x1 = std::min(clip.x1, image.width);
  clip.y1 = std::min(clip.y1, image.height);
  FT_Face face = face_->face;
  for (uint32_t cp : codePoints(text)) {
    // Stops at the right edge, so the returned x may leave out the rest of the text.
    if (x >= clip.x1) break;
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int left = x + g->bitmap_left;
    const int top = baseline - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const int y = top + static_cast<int>(row);
      if (y < clip.y0 || y >= clip.y1) continue;
      for (unsigned col = 0; col < bm.width; ++col) {
        const int px = left + static_cast<int>(col);
        if (px < clip.x0 || px >= clip.x1) continue;
        const unsigned a = bm.buffer[row * bm.pitch + col];
        if (a == 0) continue;
        uint8_t* p = image.rgba.data() + (static_cast<size_t>(y) * image.width + px) * 4;
        // Mixes by coverage a: 200 under shade 0 with a = 51 becomes 200 * 204 / 255 = 160. The
        // alpha byte is left alone.
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * (255 - a) + shade * a) / 255);
      }
    }
    // Advances are in 1/64 pixel, so 640 moves the pen by 10.
    x += static_cast<int>(g->advance.x >> 6);
  }
  return x;
}

int TextRenderer::measure(int pixelSize, const std::string& text) const {
  if (!face_ || pixelSize <= 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!face_->setSize(pixelSize)) return 0;
  int width = 0;
  // Sums whole-pixel advances as draw does, but without a clip; characters that fail to load add
  // nothing.
  for (uint32_t cp : codePoints(text))
    if (FT_Load_Char(face_->face, cp, FT_LOAD_DEFAULT) == 0)
      width += static_cast<int>(face_->face->glyph->advance.x >> 6);
  return width;
}

}  // namespace tamsel::sim
