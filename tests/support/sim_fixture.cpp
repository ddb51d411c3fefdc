/*
 * Ties the life of a simulated platform to a scope object, and lets the fixture swap scenes by
 * replacing that scope.
 */
#include "tests/support/sim_fixture.h"

#include "main/frame/process_state.h"

namespace tamsel::testing {

SimDesktopScope::SimDesktopScope(const sim::Scene& scene) {
  auto platform = sim::makeSimPlatform(scene);
  // Taken before the move below empties `platform`; the pointer does not own the desktop and is
  // good only while `scope_` lives.
  desktop_ = sim::desktopOf(*platform);
  scope_ = std::make_unique<platform::ScopedPlatform>(std::move(platform));
  resetProcessState();
}

SimDesktopScope::~SimDesktopScope() {
  // State may hold handles of this desktop; drop it before the desktop goes.
  resetProcessState();
  scope_.reset();
}

SimTest::SimTest() : scope_(std::make_unique<SimDesktopScope>(sim::emptyScene())) {}

SimTest::~SimTest() { scope_.reset(); }

sim::Desktop& SimTest::load(const sim::Scene& scene) {
  // Drop the old scope first: a plain assignment would build the new one before destroying the
  // old, whose destructor would then reset state and uninstall after the new platform was in
  // place.
  scope_.reset();
  scope_ = std::make_unique<SimDesktopScope>(scene);
  return desktop();
}

sim::Desktop& SimTest::loadFile(const std::string& path) {
  std::string full = path.find('/') == std::string::npos ? scenePath(path) : path;
  std::string error;
  auto scene = sim::loadSceneFile(full, &error);
  if (!scene) {
    ADD_FAILURE() << "cannot load scene " << full << ": " << error;
    return desktop();
  }
  return load(*scene);
}

std::string scenePath(const std::string& fileName) {
  return std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes/" + fileName;
}

}  // namespace tamsel::testing
