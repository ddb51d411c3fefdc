// Saving scenes: what is saved loads as the same scene, and a saved file
// saved again is the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, which matters because the recorded scenes are
// compared with the file exactly.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// On a parse error this records a failure and returns an empty Scene, so a loop over files goes on
// to the next one.
Scene parsed(const std::string& text) {
  std::string error;
  auto s = parseScene(text, &error);
  EXPECT_TRUE(s) << error;
  return s ? *s : Scene();
}

std::vector<fs::path> sceneFiles() {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(testing::scenePath("")))
    if (e.path().extension() == ".json") out.push_back(e.path());
  // Directory iteration has no specified order; sorting makes runs and their failure output
  // repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SceneWriterTest, EverySceneFileSurvivesSavingTwice) {
  for (const fs::path& p : sceneFiles()) {
    SCOPED_TRACE(p.string());
    // The first save may differ from the file in layout, so the second save is compared with the
    // first and not with the file.
    std::string once = sceneJson(parsed(fileText(p)));
    EXPECT_EQ(sceneJson(parsed(once)), once);
  }
}

TEST(SceneWriterTest, RecordedScenesAreSavedAsTheyAre) {
  // Counted because the loop would pass without checking anything if no file lay in a "recorded"
  // directory.
  size_t recorded = 0;
  for (const fs::path& p : sceneFiles()) {
    if (p.parent_path().filename() != "recorded") continue;
    SCOPED_TRACE(p.string());
    ++recorded;
    std::string text = fileText(p);
    EXPECT_EQ(sceneJson(parsed(text)), text);
  }
  EXPECT_GT(recorded, 0u);
}

TEST(SceneWriterTest, WhatIsSavedIsWhatWasScripted) {
  // Picks values that a writer could easily lose: a window number of 0, 1.0 beside integers, false
  // flags, and a title whose second UTF-16 unit is an unpaired surrogate.
  const std::string text = R"({
    "apps": [{"pid": 4, "name": "A", "callCost": 0.25, "errors": {"AXWindows": -25204},
      "menuBar": {"role": "AXMenuBar", "name": "bar"},
      "windows": [{"role": "AXWindow", "name": "w", "title": {"utf16": [87, 56320]}, "frame": [0.5, 1, 2, 3],
        "windowNumber": 0, "value": 1.0, "cost": 0.5, "hung": true, "pidError": -25202,
        "overrides": {"AXChildren": [{"ref": "bar"}]}, "settable": ["AXValue"],
        "writes": {"AXValue": {"refuse": -25205}, "AXTitle": "ignore"},
        "on": {"AXPress": [{"after": 0.5, "do": [{"effect": "shift", "by": [1, -2]}]}, {"do": [{"effect": "focus"}]}]}}]}],
    "windows": [{"number": 3, "front": true, "shareable": false}, {"number": 4, "layer": -1}],
    "timeline": [{"at": 1.5, "do": [
      {"effect": "add", "pid": 4, "nodes": [{"role": "AXWindow"}]},
      {"effect": "hang", "target": "w", "hung": false},
      {"effect": "add_window", "window": {"number": 5, "title": "x", "front": true}},
      {"effect": "remove_window", "number": 3},
      {"effect": "launch", "app": {"pid": 5, "policy": "accessory"}}]}],
    "pointer": [3, 4], "uptime": 5, "permissions": {"accessibility": false, "screenCapture": true}})";
  Scene first = parsed(text);
  Scene again = parsed(sceneJson(first));
  ASSERT_EQ(again.apps.size(), 1u);
  // The menu bar comes first among the root's children, which puts the window at index 1.
  const NodeSpec& w = again.apps[0].root.children.at(1);
  EXPECT_EQ(again.apps[0].root.children.at(0).role, "AXMenuBar");
  EXPECT_EQ(w.attributes.at("AXTitle"), first.apps[0].root.children[1].attributes.at("AXTitle"));
  EXPECT_EQ(w.attributes.at("AXValue"), Value(1.0));  // a float stays a float
  EXPECT_EQ(w.frame, (Rect{{0.5, 1}, {2, 3}}));
  EXPECT_EQ(w.windowNumber, 0);
  EXPECT_TRUE(w.hung);
  EXPECT_EQ(w.pidError, AXStatus::InvalidUIElement);
  EXPECT_EQ(w.writeRules.at("AXValue").status, AXStatus::AttributeUnsupported);
  EXPECT_EQ(w.writeRules.at("AXTitle").mode, WriteMode::Ignore);
  // The two behaviours under AXPress are stored as two entries with the same key.
  EXPECT_EQ(w.onAction.count("AXPress"), 2u);
  EXPECT_EQ(again.apps[0].root.readErrors.at("AXWindows"), AXStatus::CannotComplete);
  // The scene lists two windows outside the applications, but just number 3 is marked as front.
  EXPECT_EQ(again.frontWindows.size(), 1u);
  EXPECT_FALSE(again.frontWindows[0].shareable);
  ASSERT_EQ(again.timeline.size(), 1u);
  EXPECT_EQ(again.timeline[0].at, 1.5);
  EXPECT_EQ(again.timeline[0].effects.size(), 5u);
  EXPECT_EQ(again.timeline[0].effects[4].app.at(0).policy, platform::ActivationPolicy::Accessory);
  EXPECT_FALSE(again.trusted);
  EXPECT_EQ(again.pointer, (Point{3, 4}));
  // Equal text does not reveal a key that both saves leave out, which is why single fields are
  // checked above.
  EXPECT_EQ(sceneJson(again), sceneJson(first));
}

}  // namespace
}  // namespace tamsel::sim
