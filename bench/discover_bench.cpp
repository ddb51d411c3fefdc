// "discover" over a simulated disk of many bundles: the walk's and the
// merge's own cost, without a real file system.

#include <benchmark/benchmark.h>

#include "main/apps/app_discovery.h"
#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace tamsel;

// `n` bundles in folders of 50, each also in the index; one in 10 matches "tool".
sim::Scene manyBundles(int n) {
  sim::Scene s;
  for (int i = 0; i < n; ++i) {
    std::string name = (i % 10 == 0 ? "Tool " : "App ") + std::to_string(i);
    sim::InstalledApp a("/Applications/Group" + std::to_string(i / 50) + "/" + name + ".app", name,
                        "com.example.app" + std::to_string(i));
    a.executable = a.path + "/Contents/MacOS/run";
    s.installed.push_back(std::move(a));
  }
  return s;
}

void BM_DiscoverWalk(benchmark::State& state) {
  platform::ScopedPlatform scope(sim::makeSimPlatform(manyBundles(static_cast<int>(state.range(0)))));
  size_t candidates = 0;
  for (auto _ : state) {
    Json reply = apps::discoverApps("tool", std::nullopt, true, 12000, 200);
    candidates = reply["candidates"].size();
  }
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_DiscoverWalk)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
