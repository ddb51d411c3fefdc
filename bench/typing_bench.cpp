// The core's own cost of putting 10,000 characters into a field on the
// simulated desktop, whose pauses cost no real time: cutting the text into
// keystroke chunks and posting them, against one insertion and one value
// write of the same text.

#include <benchmark/benchmark.h>

#include <string>

#include "main/frame/dispatch.h"
#include "main/frame/process_state.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"

namespace {

using tamsel::Json;
using tamsel::sim::NodeSpec;

constexpr tamsel::platform::Pid kPid = 100;

tamsel::sim::Scene entryScene() {
  tamsel::sim::AppSpec app(kPid, "Entry");
  app.window(NodeSpec("AXWindow")
                 .named("win")
                 .title("Entry")
                 .at(0, 0, 400, 100)
                 .number(1)
                 .child(NodeSpec("AXTextField")
                            .named("entry")
                            .value("")
                            .at(10, 10, 300, 24)
                            .canSet("AXValue")
                            .canSet("AXSelectedText")));
  app.focused("entry");
  tamsel::sim::Scene scene;
  scene.app(app);
  scene.front = kPid;
  return scene;
}

/// 10,000 characters of mixed scripts, with an emoji every 50.
std::string text10k() {
  std::string out;
  for (int i = 0; i < 10000; ++i) out += i % 50 == 49 ? "\xF0\x9F\x98\x80" : i % 7 == 0 ? "\xC3\xA9" : "a";
  return out;
}

void run(benchmark::State& state, const Json& request) {
  tamsel::platform::ScopedPlatform scope(tamsel::sim::makeSimPlatform(entryScene()));
  tamsel::resetProcessState();
  tamsel::sim::Desktop& desktop = *tamsel::sim::desktopOf(tamsel::platform::current());
  for (auto _ : state) {
    state.PauseTiming();
    desktop.setAttribute("entry", "AXValue", std::string());
    desktop.clearLogs();
    state.ResumeTiming();
    benchmark::DoNotOptimize(tamsel::answer(request, tamsel::handle));
  }
  state.counters["chars/s"] =
      benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  tamsel::resetProcessState();
}

void BM_Type10kTyped(benchmark::State& state) {
  run(state, {{"cmd", "type"}, {"id", 1}, {"pid", kPid}, {"text", text10k()}, {"insert", false}});
}
BENCHMARK(BM_Type10kTyped)->Unit(benchmark::kMillisecond);

void BM_Type10kInserted(benchmark::State& state) {
  run(state, {{"cmd", "type"}, {"id", 1}, {"pid", kPid}, {"text", text10k()}});
}
BENCHMARK(BM_Type10kInserted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
