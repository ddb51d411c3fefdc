// A real application recorded into a scene: the simulated desktop then
// shows the core what the live application showed it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "main/frame/failure.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

namespace fs = std::filesystem;

std::string bin(const std::string& name) { return std::string(TAMSEL_BIN_DIR) + "/" + name; }

// A Failure thrown by the core becomes an empty optional, so the polling below can take an
// application that cannot be observed yet as a reason to try again instead of ending the test.
std::optional<Json> liveObserve(platform::Pid pid) {
  try {
    return observe::observe(pid, observe::ObserveOptions());
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The reply of one observe of `pid` by the simulated helper serving `scene`.
Json simulatedObserve(const std::string& scene, platform::Pid pid) {
  // The helper reads one JSON request a line from its standard input. The single quotes keep the
  // shell from eating the JSON's double quotes; for pid 1234 the line sent is
  // {"cmd":"observe","id":1,"pid":1234}.
  std::string command = "printf '%s\\n' '{\"cmd\":\"observe\",\"id\":1,\"pid\":" + std::to_string(pid) +
                        "}' | " + bin("tamsel-parent") + " --quiet " + bin("tamsel-cu-sim") + " serve " +
                        scene;
  auto out = commandOutput(command);
  // A null Json is not an object, so the caller's is_object check catches a failed helper too.
  if (!out) return Json();
  std::istringstream lines(*out);
  std::string line;
  std::getline(lines, line);  // the hello's reply
  std::getline(lines, line);
  // With exceptions turned off, a malformed or empty line parses to a discarded value, which also
  // fails the caller's is_object check.
  return Json::parse(line, nullptr, false);
}

class RecordedSceneTest : public LinuxPlatformFixture<> {};

TEST_F(RecordedSceneTest, ObservingTheRecordingGivesTheLiveRecords) {
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(), 0u);
  const platform::Pid pid = app->pid();
  ASSERT_TRUE(eventually(
      [&] {
        auto r = liveObserve(pid);
        return r && (*r)["elements"].size() > 30;
      },
      60));

  // The application is left alone meanwhile, so what was live before the
  // recording is what was live while it ran.
  std::optional<Json> before = liveObserve(pid);
  ASSERT_TRUE(before);
  const fs::path scene =
      fs::temp_directory_path() / ("tamsel-recorded-" + std::to_string(::getpid()) + ".json");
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

  // Readers of our own aside: the window the scene numbers is the
  // application's for the X server, and pyatspi finds as many toggle
  // buttons as the recording holds.
  ASSERT_TRUE(simulated["window"].contains("windowId"));
  auto owner = commandOutput("xprop -id " + std::to_string(simulated["window"]["windowId"].get<int64_t>()) +
                             " _NET_WM_PID");
  ASSERT_TRUE(owner);
  EXPECT_NE(owner->find("= " + std::to_string(pid)), std::string::npos) << *owner;
  auto toggles = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_count.py " +
                               std::to_string(pid) + " 'toggle button' togglebutton 2>/dev/null");
  ASSERT_TRUE(toggles);
  size_t recordedToggles = 0;
  for (const Json& e : sim)
    if (e.value("label", "") == "togglebutton") ++recordedToggles;
  EXPECT_EQ(std::to_string(recordedToggles) + "\n", *toggles);
  EXPECT_GT(recordedToggles, 0u);
}

// Only the recorder reads the application here: no platform of our own.
TEST(RecordedTimelineTest, WatchingPutsWhatTheUserDoesIntoTheTimeline) {
  if (auto why = desktopMissing(); !why.empty()) GTEST_SKIP() << why;
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(), 0u);
  const std::string pid = std::to_string(app->pid());
  const fs::path scene =
      fs::temp_directory_path() / ("tamsel-watched-" + std::to_string(::getpid()) + ".json");
  // The tree must be there before the watch starts.
  ASSERT_TRUE(eventually(
      [&] {
        auto out = commandOutput(bin("tamsel-record") + " --pid " + pid + " --out /dev/null 2>&1");
        return out && out->find(" nodes of pid ") != std::string::npos;
      },
      60));
  std::optional<std::string> recorded;
  std::thread recorder([&] {
    recorded = commandOutput(bin("tamsel-record") + " --pid " + pid + " --watch 5 --out " + scene.string() +
                             " 2>&1");
  });
  pauseSeconds(1.5);
  // Another client works the application meanwhile: a toggle button flips.
  auto pressed =
      commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_press.py " + pid +
                    " 'toggle button' togglebutton 2>/dev/null");
  recorder.join();
  ASSERT_TRUE(pressed && pressed->find("pressed") != std::string::npos);
  ASSERT_TRUE(recorded) << "tamsel-record failed";
  std::string error;
  auto loaded = sim::loadSceneFile(scene.string(), &error);
  fs::remove(scene);
  ASSERT_TRUE(loaded) << error << *recorded;
  ASSERT_FALSE(loaded->timeline.empty()) << *recorded;
  bool valueSet = false;
  for (const sim::TimedEffects& t : loaded->timeline) {
    EXPECT_GT(t.at, 1.0);
    EXPECT_LT(t.at, 5.5);
    for (const sim::Effect& e : t.effects)
      valueSet = valueSet || (e.kind == sim::Effect::Kind::SetAttribute && e.attribute == "AXValue");
  }
  EXPECT_TRUE(valueSet);
}

}  // namespace
}  // namespace tamsel::desktoptest
