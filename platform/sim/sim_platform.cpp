/*
 * Wires one desktop, built from a scene, into each service of a platform, so a change made through
 * one service shows in the answers of the others. The desktop is shared by pointer among them and
 * is reached again later through the clock. Start-up takes the scene from a file or falls back to
 * an empty one.
 */
#include "platform/sim/sim_platform.h"

#include <unistd.h>

#include "platform/sim/services.h"

namespace tamsel::sim {

std::unique_ptr<platform::Platform> makeSimPlatform(const Scene& scene) {
  auto d = std::make_shared<Desktop>(scene);
  auto p = std::make_unique<platform::Platform>();
  p->accessibility = makeAccessibility(d);
  p->workspace = makeWorkspace(d);
  p->windowServer = makeWindowServer(d);
  p->input = makeInput(d);
  p->processes = makeProcesses(d);
  p->appSearch = makeAppSearch(d);
  p->bundles = makeBundles(d);
  p->clock = std::make_unique<SimClock>(d);
  return p;
}

Desktop* desktopOf(platform::Platform& platform) {
  // A missing clock and a clock of another type both make the cast yield null, so the result is
  // null as well.
  auto* clock = dynamic_cast<SimClock*>(platform.clock.get());
  return clock ? &clock->desktop() : nullptr;
}

Scene emptyScene() {
  Scene s;
  s.parent.pid = static_cast<Pid>(getppid());
  s.parent.argv = {TAMSEL_SIM_PARENT_NAME};
  s.parent.executablePath = TAMSEL_SIM_PARENT_NAME;
  return s;
}

}  // namespace tamsel::sim

namespace tamsel::platform {

std::unique_ptr<Platform> makePlatform(int argc, char** argv, std::string* error) {
  if (argc < 3) return sim::makeSimPlatform(sim::emptyScene());
  std::string why;
  auto scene = sim::loadSceneFile(argv[2], &why);
  if (!scene) {
    // The caller may pass no error string; the null result alone still reports the failure.
    if (error) *error = why;
    return nullptr;
  }
  return sim::makeSimPlatform(*scene);
}

}  // namespace tamsel::platform
