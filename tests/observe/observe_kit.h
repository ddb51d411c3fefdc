#pragma once

// Small scenes and helpers shared by the observation tests.

#include <string>

#include "main/ax/deadline.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "main/observe/tree_walk.h"
#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::observe::kit {

using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;

inline constexpr platform::Pid kPid = 100;

/// A window at 0,0 800x600 numbered 11.
inline NodeSpec window(const std::string& title = "Notes") {
  return NodeSpec("AXWindow").named("window").title(title).at(0, 0, 800, 600).number(11);
}

inline NodeSpec button(const std::string& title, double x = 10, double y = 10) {
  return NodeSpec("AXButton").title(title).at(x, y, 80, 24).action("AXPress");
}

/// One app with one window holding `children`.
inline Scene oneWindow(std::vector<NodeSpec> children, const std::string& title = "Notes") {
  NodeSpec w = window(title);
  for (auto& c : children) w.child(std::move(c));
  return Scene().app(AppSpec(kPid, "Editor").window(std::move(w)));
}

/// observeOnce with the options of `request`, inside the request's budget.
inline Json once(const Json& request = Json::object(), platform::Pid pid = kPid) {
  ObserveOptions options(request);
  return ax::withDeadline(options.budgetMs, options.readTimeoutMs, [&] { return observeOnce(pid, options); });
}

/// The records' labels in order (records without one give "").
inline std::vector<std::string> labels(const Json& reply) {
  std::vector<std::string> out;
  for (const Json& r : reply["elements"]) out.push_back(r.value("label", std::string()));
  return out;
}

/// The first record with this label; null JSON when none.
inline Json byLabel(const Json& reply, const std::string& label) {
  for (const Json& r : reply["elements"]) {
    if (r.value("label", std::string()) == label) return r;
  }
  return nullptr;
}

/// Runs `body` and returns the Failure it throws (code "" when none).
template <typename F>
Failure failureOf(F&& body) {
  try {
    body();
  } catch (const Failure& f) {
    return f;
  }
  return Failure{};
}

}  // namespace tamsel::observe::kit
