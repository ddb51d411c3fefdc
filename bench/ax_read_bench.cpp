// The reads the observation walk makes on every element: a batched read of
// the node attributes, then text() of each and frameOf().

#include <benchmark/benchmark.h>

#include <array>

#include "main/ax/primitives.h"
#include "main/ax/unicode_text.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace tamsel;

const std::array<std::string, 12> kNames = {
    "AXRole",       "AXSubrole", "AXTitle",   "AXValue",    "AXDescription", "AXHelp",
    "AXIdentifier", "AXEnabled", "AXFocused", "AXPosition", "AXSize",        "AXPlaceholderValue"};

// The padding spaces give text() something to trim at both ends. DoNotOptimize keeps the compiler
// from discarding a result nobody reads.
void BM_TextAscii(benchmark::State& state) {
  std::optional<platform::Value> v(platform::Value("  Save the current document to disk  "));
  for (auto _ : state) benchmark::DoNotOptimize(ax::text(v));
}
BENCHMARK(BM_TextAscii);

// The input is ten times the limit of 200 passed to text(), which shows whether the cost follows
// the limit or the whole string.
void BM_TextAsciiLong(benchmark::State& state) {
  std::optional<platform::Value> v(platform::Value(std::string(2000, 'a')));
  for (auto _ : state) benchmark::DoNotOptimize(ax::text(v, 200));
}
BENCHMARK(BM_TextAsciiLong);

// The last letter of the sentence is a two-byte UTF-8 sequence, so the input is not pure ASCII
// though nearly all of it is.
void BM_TextNonAscii(benchmark::State& state) {
  std::optional<platform::Value> v(platform::Value("  Enregistrer le document modifi\xC3\xA9  "));
  for (auto _ : state) benchmark::DoNotOptimize(ax::text(v));
}
BENCHMARK(BM_TextNonAscii);

// Each repeat is four characters in six bytes, so the string holds 1600 characters in 2400 bytes,
// and byte offsets and character counts differ throughout.
void BM_TextNonAsciiLong(benchmark::State& state) {
  std::string s;
  for (int i = 0; i < 400; ++i) s += "\xC3\xA9t\xC3\xA9 ";
  std::optional<platform::Value> v{platform::Value(s)};
  for (auto _ : state) benchmark::DoNotOptimize(ax::text(v, 200));
}
BENCHMARK(BM_TextNonAsciiLong);

void BM_FrameOf(benchmark::State& state) {
  std::optional<platform::Value> p(platform::Value(platform::Point{10, 20}));
  std::optional<platform::Value> s(platform::Value(platform::Size{300, 40}));
  for (auto _ : state) benchmark::DoNotOptimize(ax::frameOf(p, s));
}
BENCHMARK(BM_FrameOf);

// The scene and the platform are set up once, outside the timed loop. The platform must be
// installed before the element is looked up, since the lookup goes through the current one.
void BM_ReadBatchAndConvert(benchmark::State& state) {
  sim::Scene scene;
  scene.app(sim::AppSpec(100, "Editor")
                .window(sim::NodeSpec("AXWindow")
                            .named("win")
                            .at(0, 0, 800, 600)
                            .child(sim::NodeSpec("AXButton")
                                       .named("ok")
                                       .title("Save")
                                       .attr("AXDescription", "Saves the document")
                                       .attr("AXEnabled", true)
                                       .at(10, 10, 80, 24))));
  platform::ScopedPlatform scope(sim::makeSimPlatform(scene));
  platform::Element ok = sim::desktopOf(platform::current())->element("ok");
  for (auto _ : state) {
    std::map<std::string, platform::Value> got = ax::readBatch(ok, kNames);
    // A missing attribute becomes an empty optional, so the conversions also meet absent input. A
    // present value is copied out of the map, and that copy is part of the measured time.
    auto find = [&](const char* k) -> std::optional<platform::Value> {
      auto it = got.find(k);
      return it == got.end() ? std::nullopt : std::optional<platform::Value>(it->second);
    };
    benchmark::DoNotOptimize(ax::text(find("AXTitle")));
    benchmark::DoNotOptimize(ax::text(find("AXRole")));
    benchmark::DoNotOptimize(ax::frameOf(find("AXPosition"), find("AXSize")));
  }
}
BENCHMARK(BM_ReadBatchAndConvert);

}  // namespace

BENCHMARK_MAIN();
