#pragma once

// Tests against the simulated desktop: each test gets a fresh platform built
// from an inline scene (or a scene file) and clean process-wide state.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/sim/desktop.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"

namespace tamsel::testing {

/// Installs a simulated platform for its lifetime and resets process state
/// on entry and exit. Usable on its own, outside a fixture.
class SimDesktopScope {
 public:
  explicit SimDesktopScope(const sim::Scene& scene);
  ~SimDesktopScope();
  SimDesktopScope(const SimDesktopScope&) = delete;
  SimDesktopScope& operator=(const SimDesktopScope&) = delete;

  sim::Desktop& desktop() { return *desktop_; }

 private:
  std::unique_ptr<platform::ScopedPlatform> scope_;
  sim::Desktop* desktop_ = nullptr;
};

/// Fixture: starts on the empty desktop; `load` replaces it with a scene.
class SimTest : public ::testing::Test {
 protected:
  SimTest();
  ~SimTest() override;

  /// Installs a fresh platform for `scene` (the previous one is dropped
  /// first) and resets process state. Returns the new desktop.
  sim::Desktop& load(const sim::Scene& scene);
  /// Same, from a scene file; a path without '/' is taken from tests/scenes/.
  /// When the file cannot be loaded the test fails and the desktop stays.
  sim::Desktop& loadFile(const std::string& path);

  sim::Desktop& desktop() { return scope_->desktop(); }
  /// Element handle of a named node of the current scene.
  platform::Element element(const std::string& nodeName) { return desktop().element(nodeName); }
  /// Moves virtual time on (applying due behaviours).
  void advance(double seconds) { desktop().advance(seconds); }

 private:
  std::unique_ptr<SimDesktopScope> scope_;
};

/// Absolute path of a file in tests/scenes/.
std::string scenePath(const std::string& fileName);

}  // namespace tamsel::testing
