// One observation of a large generated window, and one drill into it.

#include <benchmark/benchmark.h>

#include <string>

#include "main/ax/deadline.h"
#include "main/frame/process_state.h"
#include "main/observe/observe_options.h"
#include "main/observe/snapshot.h"
#include "main/observe/tree_walk.h"
#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"

namespace {

using tamsel::Json;
using tamsel::sim::AppSpec;
using tamsel::sim::NodeSpec;
using tamsel::sim::Scene;

constexpr tamsel::platform::Pid kPid = 700;
constexpr int kColumns = 100;
constexpr int kChain = 11;    // nested groups per column: buttons sit at depth 12
constexpr int kButtons = 20;  // records per column
constexpr int kSilent = 48;   // unlabelled texts per column, visited and dropped
// The leading 1 is the window: 1 + 100 * (11 + 20 + 48) = 7901 elements.
constexpr int kVisited = 1 + kColumns * (kChain + kButtons + kSilent);

// Builds one column from the inside out, because a child is moved into its parent and must be
// complete by then. The leaf group gets its buttons and texts first and is then wrapped.
NodeSpec column(int c) {
  NodeSpec leaf = NodeSpec("AXGroup").attr("AXIdentifier", "leaf").at(c * 20, 0, 20, 2000);
  for (int b = 0; b < kButtons; ++b) {
    leaf.child(NodeSpec("AXButton")
                   .title("Button " + std::to_string(c) + "." + std::to_string(b))
                   .at(c * 20, b * 40, 18, 30)
                   .action("AXPress"));
  }
  for (int s = 0; s < kSilent; ++s) leaf.child(NodeSpec("AXStaticText").at(c * 20, 900 + s * 10, 18, 8));
  NodeSpec node = std::move(leaf);
  // Runs from 10 down to 1, so ten groups enclose the leaf, g1 outermost, making the eleven of
  // kChain.
  for (int depth = kChain - 1; depth >= 1; --depth) {
    NodeSpec parent =
        NodeSpec("AXGroup").attr("AXIdentifier", "g" + std::to_string(depth)).at(c * 20, 0, 20, 2000);
    parent.child(std::move(node));
    node = std::move(parent);
  }
  return node;
}

Scene bigWindow() {
  NodeSpec window = NodeSpec("AXWindow").title("Generated").at(0, 0, 2000, 2000).number(1);
  for (int c = 0; c < kColumns; ++c) window.child(column(c));
  return Scene().app(AppSpec(kPid, "Generated").window(std::move(window)));
}

// Process state is reset on both sides of a benchmark, so nothing carries over to the next one.
// The destructor's body runs before scope is destroyed, so that reset happens while the simulated
// platform is still installed.
struct Installed {
  Installed() : scope(tamsel::sim::makeSimPlatform(bigWindow())) { tamsel::resetProcessState(); }
  ~Installed() { tamsel::resetProcessState(); }
  // The desktop logs every call for tests; kept across iterations it would
  // grow without bound and the bench would time its growth.
  void clearLogs() {
    if (auto* desktop = tamsel::sim::desktopOf(tamsel::platform::current())) desktop->clearLogs();
  }
  tamsel::platform::ScopedPlatform scope;
};

Json observeOnce(const Json& request) {
  tamsel::observe::ObserveOptions options(request);
  return tamsel::ax::withDeadline(options.budgetMs, options.readTimeoutMs,
                                  [&] { return tamsel::observe::observeOnce(kPid, options); });
}

void BM_ObserveWholeWindow(benchmark::State& state) {
  Installed platform;
  // The limit equals the 2000 buttons of the window, 100 columns of 20.
  const Json request = {{"maxElements", 2000}, {"budgetMs", 60000}};
  size_t records = 0;
  for (auto _ : state) {
    Json reply = observeOnce(request);
    records = reply["elements"].size();
    benchmark::DoNotOptimize(reply);
    state.PauseTiming();
    platform.clearLogs();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["visited"] = kVisited;
  // The two flags together turn the count into time per visited element: a pass of 79.01 ms over
  // 7901 elements reads as 10 microseconds.
  state.counters["perVisited"] = benchmark::Counter(
      kVisited, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObserveWholeWindow)->Unit(benchmark::kMillisecond);

void BM_DrillOneColumn(benchmark::State& state) {
  Installed platform;
  // The two outer groups lie above the cut, which leaves 9 + 20 + 48 = 77 elements.
  constexpr int kDrillVisited = (kChain - 2) + kButtons + kSilent;  // below the cut at level 2
  for (auto _ : state) {
    // The shallow observation only supplies the id to drill into, so it stays off the clock. It is
    // repeated each round so that the drill starts from a fresh one.
    state.PauseTiming();
    platform.clearLogs();
    Json first = observeOnce({{"depth", 2}, {"maxElements", 2000}});
    const Json root = first["elements"][0]["id"];
    state.ResumeTiming();
    Json drill = observeOnce({{"rootElement", {{"element", root}}}, {"maxElements", 2000}});
    benchmark::DoNotOptimize(drill);
  }
  state.counters["perVisited"] = benchmark::Counter(
      kDrillVisited, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrillOneColumn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
