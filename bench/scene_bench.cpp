// Recorded scenes: loading, saving, observing and capturing them, the costs
// an agent builder pays per test run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "main/apps/window_capture.h"
#include "main/frame/process_state.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/window_picture.h"

namespace {

using namespace tamsel;

// The benchmarks choose a scene by its index here, so reordering the list changes which scenes a
// DenseRange reaches and what each label means.
const char* const kScenes[] = {"gtk3_widget_factory.json", "mousepad_file_menu.json",
                               "gnome_calculator.json", "qt5_lineedits.json"};

// The path is built from the source directory fixed at build time, so the working directory does
// not matter. A file that cannot be opened yields an empty string.
std::string text(const std::string& name) {
  std::ifstream in(std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes/recorded/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

sim::Scene scene(const std::string& name) {
  std::string error;
  return *sim::parseScene(text(name), &error);
}

void BM_LoadRecorded(benchmark::State& state) {
  // The file is read before the loop, which leaves disk access out of the time and measures the
  // parsing alone.
  const std::string t = text(kScenes[state.range(0)]);
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(sim::parseScene(t, &error));
  state.SetLabel(kScenes[state.range(0)]);
}
BENCHMARK(BM_LoadRecorded)->DenseRange(0, 2);

void BM_SaveRecorded(benchmark::State& state) {
  // Parsing happens once here, so only turning the scene back into JSON is timed.
  const sim::Scene s = scene(kScenes[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(sim::sceneJson(s));
  state.SetLabel(kScenes[state.range(0)]);
}
BENCHMARK(BM_SaveRecorded)->DenseRange(0, 2);

void BM_ObserveRecorded(benchmark::State& state) {
  const sim::Scene s = scene(kScenes[state.range(0)]);
  // The simulated platform stays installed until this function returns. Process state is reset
  // after that, so nothing remembered from an earlier benchmark carries over into this one.
  platform::ScopedPlatform installed(sim::makeSimPlatform(s));
  resetProcessState();
  const platform::Pid pid = s.apps[0].pid;
  observe::observe(pid, observe::ObserveOptions());  // the warm-up, once
  for (auto _ : state) benchmark::DoNotOptimize(observe::observe(pid, observe::ObserveOptions()));
  state.SetLabel(kScenes[state.range(0)]);
}
BENCHMARK(BM_ObserveRecorded)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The picture with its words, at the scenes' scale of 2.
void BM_DrawRecordedWindow(benchmark::State& state) {
  const sim::Scene s = scene(kScenes[state.range(0)]);
  sim::Desktop d(s);
  // One text renderer serves all iterations, so constructing it is not part of the time.
  sim::TextRenderer text;
  const sim::NodeId window = d.windowsOf(s.apps[0].pid).front();
  // A window without a frame is drawn as if it were 100 by 100, which at the doubled scale gives a
  // picture of 200 by 200 pixels.
  const platform::Rect f = d.node(window)->frame.value_or(platform::Rect{{0, 0}, {100, 100}});
  for (auto _ : state)
    benchmark::DoNotOptimize(
        sim::drawWindow(d, window, static_cast<int>(f.width() * 2), static_cast<int>(f.height() * 2), &text));
  state.SetLabel(kScenes[state.range(0)]);
}
BENCHMARK(BM_DrawRecordedWindow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
