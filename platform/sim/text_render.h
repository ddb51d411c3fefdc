#pragma once

// Text in simulated captures, so that a picture of a window can be read:
// DejaVu Sans through FreeType, grey on the element's own shade.

#include <memory>
#include <mutex>
#include <string>

#include "platform/window_server.h"

namespace tamsel::sim {

/// Pixel bounds that drawing keeps inside (x1, y1 excluded).
struct Clip {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class TextRenderer {
 public:
  /// Where the font is looked for.
  static constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  /// Opens the font; without it (or FreeType) `ready()` is false and
  /// drawing does nothing, so pictures still show the layout.
  TextRenderer();
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  bool ready() const;
  /// Draws UTF-8 text (an ill-formed sequence shows as U+FFFD) with its
  /// baseline at `baseline`, glyphs `pixelSize` high, in `shade`; returns
  /// the x where the next character would go. Thread-safe.
  int draw(platform::Image& image, int x, int baseline, int pixelSize, const std::string& text, uint8_t shade,
           Clip clip) const;
  /// The advance of the text, in pixels.
  int measure(int pixelSize, const std::string& text) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
  mutable std::mutex mutex_;
};

}  // namespace tamsel::sim
