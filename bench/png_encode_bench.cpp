// PNG encoding of a window-sized capture.

#include <benchmark/benchmark.h>

#include "main/apps/png_encoder.h"

namespace {

// A window-like picture: flat panels with edges, which is what captures hold.
tamsel::platform::Image windowPicture(int w, int h) {
  // All bytes start at zero, and the loop below then writes four channels for each pixel, alpha
  // included.
  tamsel::platform::Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
      bool edge = x % 120 == 0 || y % 32 == 0;
      // Shades stay within 200 to 239, so the cast to uint8_t loses nothing. At x=250, y=70 there
      // is no edge and the shade is 200 + (2 + 2) % 40 = 204.
      uint8_t shade = edge ? 40 : static_cast<uint8_t>(200 + (x / 120 + y / 32) % 40);
      p[0] = p[1] = p[2] = shade;
      p[3] = 255;
    }
  }
  return img;
}

void BM_EncodeWindow(benchmark::State& state) {
  tamsel::platform::Image img =
      windowPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  size_t bytes = 0;
  for (auto _ : state) bytes = tamsel::apps::encodePng(img).size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
// The second size doubles both sides of the first, so it has four times the pixels.
BENCHMARK(BM_EncodeWindow)->Args({1366, 741})->Args({2732, 1482})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
