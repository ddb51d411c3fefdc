// Costs of binding: one context capture over a large form, and the token
// store under many issues and uses.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "main/binding/context_capture.h"
#include "main/binding/tokens.h"
#include "main/frame/process_state.h"
#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"

namespace {

using tamsel::sim::NodeSpec;

constexpr tamsel::platform::Pid kPid = 100;

/// A window holding a form of 2000 elements: 100 rows of a group with a
/// label, a text field and 17 static texts.
tamsel::sim::Scene formScene() {
  NodeSpec window = NodeSpec("AXWindow").named("win").title("Form").at(0, 0, 1000, 1000).number(1);
  NodeSpec form = NodeSpec("AXGroup").named("form");
  for (int row = 0; row < 100; ++row) {
    NodeSpec group("AXGroup");
    group.child(NodeSpec("AXStaticText").value("Label " + std::to_string(row)));
    group.child(NodeSpec("AXTextField")
                    .named(row == 0 ? "first" : "")
                    .title("Field " + std::to_string(row))
                    .value(std::string(200, 'v')));
    for (int i = 0; i < 17; ++i) group.child(NodeSpec("AXStaticText").value("text " + std::to_string(i)));
    form.child(std::move(group));
  }
  window.child(std::move(form));
  tamsel::sim::AppSpec app(kPid, "Forms");
  app.window(std::move(window));
  tamsel::sim::Scene scene;
  scene.app(app);
  return scene;
}

void BM_CaptureContext2000(benchmark::State& state) {
  tamsel::platform::ScopedPlatform scope(tamsel::sim::makeSimPlatform(formScene()));
  tamsel::resetProcessState();
  tamsel::sim::Desktop& desktop = *tamsel::sim::desktopOf(tamsel::platform::current());
  tamsel::platform::Element window = desktop.element("win");
  tamsel::platform::Element target = desktop.element("first");
  size_t nodes = 0;
  for (auto _ : state) {
    tamsel::binding::ContextAccumulator acc = tamsel::binding::captureContext(window, kPid, target);
    nodes = acc.nodes.size();
    benchmark::DoNotOptimize(acc.digest());
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  tamsel::resetProcessState();
}
BENCHMARK(BM_CaptureContext2000)->Unit(benchmark::kMillisecond);

void BM_Issue10000AndUse(benchmark::State& state) {
  std::vector<std::string> tokens;
  tokens.reserve(10000);
  for (auto _ : state) {
    tamsel::binding::resetBindingTables();
    tokens.clear();
    for (int i = 0; i < 10000; ++i) {
      tokens.push_back(tamsel::binding::issueBinding("digest", 1000.0));
      // Use every other token right away; the rest are evicted as the oldest.
      if (i % 2 == 1) tamsel::binding::consumeBinding(tokens[i], "digest", 1001.0);
    }
  }
  tamsel::binding::resetBindingTables();
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Issue10000AndUse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
