/*
 * Checks how the list of running applications, the front application and application names are
 * reported, against a simulated desktop. Most tests load a scene of four applications through the
 * fixture and then call the functions under test, which read the platform installed at that
 * moment. One test instead wraps the simulated workspace before installing it, to produce a state
 * in which no application is in front yet one claims to be active. The scene must be in place
 * before the first call, since the replies are built from it.
 */
#include "main/apps/running_apps.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::apps {
namespace {

using platform::ActivationPolicy;
using sim::AppSpec;
using sim::Scene;

// The front pid is free to name an application of any policy, one that is not in the scene, or
// none. Of the four applications, the tests expect 100 and 300 in the list; the accessory and the
// prohibited one stay out of it.
Scene desktopScene(std::optional<platform::Pid> front) {
  AppSpec clock(200, "Clock");
  clock.policy = ActivationPolicy::Accessory;
  AppSpec daemon(400, "Indexer");
  daemon.policy = ActivationPolicy::Prohibited;
  AppSpec unnamed;
  unnamed.pid = 300;
  Scene scene;
  scene.app(AppSpec(100, "Editor").id("org.example.editor").path("/opt/editor"))
      .app(clock)
      .app(unnamed)
      .app(daemon);
  scene.front = front;
  return scene;
}

Json app(int pid, const char* name, const char* bundleId, const char* path, bool active) {
  return Json{{"pid", pid}, {"name", name}, {"bundleId", bundleId}, {"path", path}, {"active", active}};
}

class RunningAppsTest : public testing::SimTest {};

TEST_F(RunningAppsTest, AccessoryFrontAppIsOnlyUnderFrontmost) {
  load(desktopScene(200));
  Json reply = listApps();
  // The extra parentheses keep the preprocessor from splitting the braced value at its commas.
  // With the accessory application in front, no listed entry is active.
  EXPECT_EQ(reply["apps"], (Json::array({app(100, "Editor", "org.example.editor", "/opt/editor", false),
                                         app(300, "", "", "", false)})));
  EXPECT_EQ(reply["frontmost"],
            (Json{{"pid", 200}, {"name", "Clock"}, {"bundleId", ""}, {"path", ""}, {"regular", false}}));
}

TEST_F(RunningAppsTest, RegularFrontAppIsActiveInTheList) {
  load(desktopScene(100));
  Json reply = listApps();
  EXPECT_EQ(reply["apps"][0]["active"], true);
  EXPECT_EQ(reply["apps"][1]["active"], false);
  EXPECT_EQ(reply["frontmost"], (Json{{"pid", 100},
                                      {"name", "Editor"},
                                      {"bundleId", "org.example.editor"},
                                      {"path", "/opt/editor"},
                                      {"regular", true}}));
}

TEST_F(RunningAppsTest, FrontAppThatCannotBeFoundLeavesFrontmostOut) {
  load(desktopScene(999));
  Json reply = listApps();
  // The key is absent altogether, not present with a null value, so callers have to test for it.
  EXPECT_FALSE(reply.contains("frontmost"));
  EXPECT_EQ(reply["apps"].size(), 2u);
}

// A workspace that has lost track of the front application while one
// application still says it is active.
class NoFrontWorkspace : public platform::Workspace {
 public:
  // Takes ownership of the wrapped workspace, which goes on answering what is not overridden here.
  explicit NoFrontWorkspace(std::unique_ptr<platform::Workspace> inner) : inner_(std::move(inner)) {}
  std::vector<platform::RunningApp> runningApplications() override {
    auto apps = inner_->runningApplications();
    // Overwrites whatever the simulation reported, so 300 is active and the others are not.
    for (auto& a : apps) a.active = a.pid == 300;
    return apps;
  }
  std::optional<platform::Pid> frontmostApplication() override { return std::nullopt; }
  std::optional<platform::RunningApp> application(platform::Pid pid) override {
    return inner_->application(pid);
  }
  bool activate(platform::Pid pid) override { return inner_->activate(pid); }
  platform::OwnBundle ownBundle() override { return inner_->ownBundle(); }
  std::optional<std::string> fullPathForApplication(const std::string& name) override {
    return inner_->fullPathForApplication(name);
  }

 private:
  std::unique_ptr<platform::Workspace> inner_;
};

TEST(RunningAppsNoFrontTest, WithoutAFrontAppEachAppKeepsItsOwnActiveFlag) {
  auto p = sim::makeSimPlatform(desktopScene(std::nullopt));
  // The workspace is moved into the wrapper first and the wrapper then takes its place. This has
  // to happen before the platform itself is moved into the scope, after which p no longer owns it.
  p->workspace = std::make_unique<NoFrontWorkspace>(std::move(p->workspace));
  platform::ScopedPlatform scope(std::move(p));
  Json reply = listApps();
  EXPECT_FALSE(reply.contains("frontmost"));
  EXPECT_EQ(reply["apps"][0]["active"], false);
  EXPECT_EQ(reply["apps"][1]["active"], true);
  EXPECT_EQ(frontmostPid(), std::nullopt);
}

// The switch from 200 to 100 is due 0.02 s into simulated time and frontmostPid lets 0.03 s pass,
// so it must return the new pid. A pass shorter than 0.02 s would still give 200.
TEST_F(RunningAppsTest, FrontmostPidSeesChangesDeliveredDuringItsRunLoopPass) {
  sim::Desktop& d = load(desktopScene(200));
  d.schedule(0.02, {sim::activate(100)});
  double start = d.now();
  EXPECT_EQ(frontmostPid(), 100);
  EXPECT_NEAR(d.now() - start, 0.03, 1e-9);
}

// An application with an empty name (300) and a pid that no application has (123, -5) get the same
// kind of fallback, so the result is not empty in either case.
TEST_F(RunningAppsTest, AppNameFallsBackToThePid) {
  load(desktopScene(std::nullopt));
  EXPECT_EQ(appName(100), "Editor");
  EXPECT_EQ(appName(300), "pid 300");
  EXPECT_EQ(appName(123), "pid 123");
  EXPECT_EQ(appName(-5), "pid -5");
}

}  // namespace
}  // namespace tamsel::apps
