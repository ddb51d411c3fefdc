#pragma once

// Helpers shared by the semantic action tests: a snapshot of named nodes and
// the command run the way the helper runs it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/observe/snapshot.h"
#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::testing {

inline constexpr platform::Pid kApp = 300;
inline constexpr int64_t kWindowNumber = 31;

/// One app with one window (0,0 800x600) holding `children`.
inline sim::Scene windowWith(std::vector<sim::NodeSpec> children) {
  sim::NodeSpec w =
      sim::NodeSpec("AXWindow").named("window").title("Prefs").at(0, 0, 800, 600).number(kWindowNumber);
  for (auto& c : children) w.child(std::move(c));
  return sim::Scene().app(sim::AppSpec(kApp, "Prefs").window(std::move(w)));
}

/// The outcome of one command: the reply, or the failure it threw.
struct Outcome {
  Json reply;
  std::optional<Failure> failure;
  std::string code() const { return failure ? failure->code : ""; }
  std::string message() const { return failure ? failure->message : ""; }
  std::string delivery() const {
    if (failure) return failure->extra.value("delivery", std::string());
    return reply.value("delivery", std::string());
  }
};

class SemanticTest : public SimTest {
 protected:
  /// Makes the named nodes elements 0, 1, ... of a fresh latest observation.
  int64_t observeNodes(const std::vector<std::string>& names, platform::Pid pid = kApp) {
    auto snapshot = observe::beginSnapshot(pid);
    for (const auto& n : names) snapshot->elements.push_back(element(n));
    observe::storeSnapshot(snapshot);
    return snapshot->generation;
  }

  Outcome run(Json request) {
    Outcome out;
    try {
      out.reply = handle(request);
    } catch (const Failure& f) {
      out.failure = f;
    }
    return out;
  }

  /// "semantic" with `verb` on the named node (observed alone).
  Outcome verb(const std::string& verb, const std::string& node, Json extra = Json::object()) {
    observeNodes({node});
    Json request{{"cmd", "semantic"}, {"pid", kApp}, {"element", 0}, {"verb", verb}};
    if (extra.is_object()) request.update(extra);
    return run(request);
  }

  /// Actions and writes the application received, apart from the requests
  /// for its full tree that every first look at an application makes.
  std::vector<sim::Received> changes() {
    std::vector<sim::Received> out;
    for (const auto& r : desktop().received()) {
      if (r.name != "AXManualAccessibility" && r.name != "AXEnhancedUserInterface") out.push_back(r);
    }
    return out;
  }
  /// "node:name" of every change, in order.
  std::vector<std::string> changeList() {
    std::vector<std::string> out;
    for (const auto& r : changes()) out.push_back(r.nodeName + ":" + r.name);
    return out;
  }
};

}  // namespace tamsel::testing
