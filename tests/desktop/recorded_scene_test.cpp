// A real application recorded into a scene: the simulated desktop then
// shows the core what the live application showed it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "main/frame/failure.h"
#include "main/frame/process_state.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"

namespace tamsel::desktoptest {
namespace {

namespace fs = std::filesystem;

std::string bin(const std::string& name) { return std::string(TAMSEL_BIN_DIR) + "/" + name; }

std::optional<Json> liveObserve(platform::Pid pid) {
  try {
    return observe::observe(pid, observe::ObserveOptions());
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The reply of one observe of `pid` by the simulated helper serving `scene`.
Json simulatedObserve(const std::string& scene, platform::Pid pid) {
  std::string command = "printf '%s\\n' '{\"cmd\":\"observe\",\"id\":1,\"pid\":" + std::to_string(pid) + "}' | " +
                        bin("tamsel-parent") + " --quiet " + bin("tamsel-cu-sim") + " serve " + scene;
  auto out = commandOutput(command);
  if (!out) return Json();
  std::istringstream lines(*out);
  std::string line;
  std::getline(lines, line);  // the hello's reply
  std::getline(lines, line);
  return Json::parse(line, nullptr, false);
}

TEST(RecordedSceneTest, ObservingTheRecordingGivesTheLiveRecords) {
  if (auto why = desktopMissing(); !why.empty()) GTEST_SKIP() << why;
  std::string error;
  auto made = platform::makePlatform(0, nullptr, &error);
  ASSERT_TRUE(made) << error;
  platform::ScopedPlatform installed(std::move(made));
  if (!platform::ax().requestTrust()) GTEST_SKIP() << "no AT-SPI bus in this session";
  resetProcessState();
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(), 0u);
  const platform::Pid pid = app->pid();
  ASSERT_TRUE(eventually([&] { auto r = liveObserve(pid); return r && (*r)["elements"].size() > 30; }, 60));

  // The application is left alone meanwhile, so what was live before the
  // recording is what was live while it ran.
  std::optional<Json> before = liveObserve(pid);
  ASSERT_TRUE(before);
  const fs::path scene = fs::temp_directory_path() / ("tamsel-recorded-" + std::to_string(::getpid()) + ".json");
  auto recorded = commandOutput(bin("tamsel-record") + " --pid " + std::to_string(pid) + " --out " +
                                scene.string() + " 2>&1");
  ASSERT_TRUE(recorded) << "tamsel-record failed";
  std::optional<Json> after = liveObserve(pid);
  ASSERT_TRUE(after);
  ASSERT_EQ((*before)["elements"], (*after)["elements"]) << "the application changed while it was recorded";

  Json simulated = simulatedObserve(scene.string(), pid);
  fs::remove(scene);
  ASSERT_TRUE(simulated.is_object()) << *recorded;
  ASSERT_EQ(simulated["ok"], true) << simulated.dump().substr(0, 400);
  const Json& live = (*after)["elements"];
  const Json& sim = simulated["elements"];
  EXPECT_EQ(sim.size(), live.size());
  for (size_t i = 0; i < std::min(sim.size(), live.size()); ++i) EXPECT_EQ(sim[i], live[i]) << "record " << i;
  EXPECT_EQ(simulated["window"], (*after)["window"]);
  EXPECT_EQ(simulated["complete"], (*after)["complete"]);
}

}  // namespace
}  // namespace tamsel::desktoptest
