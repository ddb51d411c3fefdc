// "discover" on this machine's own desktop entries, without a display (no
// running applications): the walk, GIO's lookups and GIO's search.
#include <benchmark/benchmark.h>

#include "main/apps/app_discovery.h"
#include "platform/linux/xdg/app_search.h"
#include "platform/linux/workspace/x11_workspace.h"
#include "platform/linux/x11/clock.h"
#include "platform/linux/xdg/bundles.h"
#include "platform/platform.h"

namespace {

using namespace tamsel;

// The workspace and the clock share one connection. The returned scope takes ownership of the
// platform, so the caller has to hold it for as long as discovery runs.
std::unique_ptr<platform::ScopedPlatform> installXdgPlatform() {
  auto x = std::make_shared<linuxdesk::X11Connection>(":9753");
  auto p = std::make_unique<platform::Platform>();
  p->workspace = linuxdesk::makeX11Workspace(x);
  p->clock = linuxdesk::makeX11Clock(x);
  p->appSearch = linuxdesk::makeDesktopFileSearch();
  p->bundles = linuxdesk::makeXdgBundles();
  return std::make_unique<platform::ScopedPlatform>(std::move(p));
}

// Setup happens before the loop and is not timed. The limits equal the DISCOVERY_MAX defaults but
// are written out, so changing those leaves this benchmark as it is.
void BM_Discover(benchmark::State& state, const char* query) {
  auto scope = installXdgPlatform();
  size_t candidates = 0;
  for (auto _ : state) {
    Json reply = apps::discoverApps(query, std::nullopt, true, 12000, 200);
    candidates = reply["candidates"].size();
    benchmark::DoNotOptimize(reply);
  }
  // Holds the count from the last pass, not a sum over passes.
  state.counters["candidates"] = static_cast<double>(candidates);
}

// The second argument only labels the run, as in BM_Discover/calculator; the third is the query.
BENCHMARK_CAPTURE(BM_Discover, calculator, "calculator")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Discover, text_editor, "text editor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Discover, desktop_id, "org.xfce.mousepad")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Discover, program_name, "gtk3-widget-factory")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
