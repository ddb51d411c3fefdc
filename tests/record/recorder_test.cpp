// The recorder's reading and diffing, on the simulated desktop: what it
// writes loads as a desktop that answers like the one it read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "tests/support/sim_fixture.h"
#include "tools/record/tree_diff.h"
#include "tools/record/tree_record.h"

namespace tamsel::record {
namespace {

using platform::Rect;
using platform::Value;
using sim::AppSpec;
using sim::Scene;

constexpr Pid kPid = 60;

Scene login() {
  AppSpec app(kPid, "Login");
  app.focused("user");
  app.window(
      NodeSpec("AXWindow")
          .named("w")
          .title("Sign in")
          .at(0, 0, 400, 200)
          .number(8)
          .action("AXRaise")
          .child(NodeSpec("AXTextField")
                     .named("user")
                     .value("ada")
                     .at(10, 10, 200, 24)
                     .attr("AXFocused", true)
                     .canSet("AXValue"))
          .child(NodeSpec("AXTextField")
                     .named("password")
                     .sub("AXSecureTextField")
                     .value("hunter2")
                     .attr("AXNumberOfCharacters", 7)
                     .at(10, 40, 200, 24)
                     .attr("AXFocused", false))
          .child(NodeSpec("AXCheckBox").named("remember").title("Remember me").value(0).at(10, 70, 200, 24))
          .child(NodeSpec("AXButton").named("go").title("Sign in").at(10, 100, 80, 24).action("AXPress")));
  Scene s;
  s.app(app);
  s.front = kPid;
  return s;
}

class RecorderTest : public testing::SimTest {};

nlohmann::json withoutNames(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text);
  std::function<void(nlohmann::json&)> strip = [&](nlohmann::json& v) {
    if (v.is_object()) {
      for (const char* key : {"name", "focused", "focusedWindow", "mainWindow"}) v.erase(key);
      for (auto& [k, child] : v.items()) strip(child);
    } else if (v.is_array()) {
      for (auto& child : v) strip(child);
    }
  };
  strip(j);
  return j;
}

TEST_F(RecorderTest, RecordingKeepsWhatTheCoreReadsButNoPassword) {
  load(login());
  NodeNamer namer;
  Scene recorded = sceneOf(readTree(kPid, namer));
  ASSERT_EQ(recorded.apps.size(), 1u);
  const AppSpec& app = recorded.apps[0];
  EXPECT_EQ(app.name, "Login");
  EXPECT_EQ(recorded.front, kPid);
  ASSERT_EQ(app.root.children.size(), 1u);
  const NodeSpec& w = app.root.children[0];
  EXPECT_EQ(w.windowNumber, 8);
  EXPECT_EQ(w.frame, (Rect{{0, 0}, {400, 200}}));
  EXPECT_EQ(w.actions, std::vector<std::string>{"AXRaise"});
  ASSERT_EQ(w.children.size(), 4u);
  const NodeSpec& password = w.children[1];
  EXPECT_EQ(password.subrole, "AXSecureTextField");
  EXPECT_FALSE(password.attributes.count("AXValue"));
  EXPECT_FALSE(password.attributes.count("AXNumberOfCharacters"));
  EXPECT_EQ(w.children[0].settable, std::set<std::string>{"AXValue"});
  EXPECT_EQ(app.focusedElement, w.children[0].name);
  EXPECT_EQ(w.children[2].attributes.at("AXValue"), Value(int64_t{0}));
  // The saved text holds no trace of the password either.
  EXPECT_EQ(sim::sceneJson(recorded).find("hunter2"), std::string::npos);
}

TEST_F(RecorderTest, ChangesBecomeEffectsThatReplayToTheSameTree) {
  sim::Desktop& live = load(login());
  NodeNamer namer;
  TreeRecord first = readTree(kPid, namer);
  Scene recorded = sceneOf(first);

  // What a person does meanwhile: ticks the box, types, a message appears,
  // the button goes, focus moves.
  live.apply(sim::setAttr("remember", "AXValue", Value(int64_t{1})));
  live.apply(sim::setAttr("user", "AXValue", Value("ada lovelace")));
  live.apply(sim::addNodes("w", {NodeSpec("AXStaticText").value("Wrong password").at(10, 130, 200, 20)}));
  live.apply(sim::removeNode("go"));
  live.apply(sim::focus("password"));
  TreeRecord second = readTree(kPid, namer);
  auto effects = diffTrees(first, second);
  EXPECT_FALSE(effects.empty());
  const Scene expected = sceneOf(second);

  recorded.timeline.push_back({1.0, effects});
  load(recorded).advance(1.0);
  // Names follow element identity, which a new desktop does not share:
  // the trees are compared without them, the focus by what it is.
  NodeNamer fresh;
  Scene replayed = sceneOf(readTree(kPid, fresh));
  EXPECT_EQ(withoutNames(sim::sceneJson(replayed)), withoutNames(sim::sceneJson(expected)));
  const sim::Desktop& d = desktop();
  const sim::App* app = d.app(kPid);
  ASSERT_TRUE(app);
  ASSERT_NE(app->focused, sim::kNoNode);
  EXPECT_EQ(d.node(app->focused)->subrole, "AXSecureTextField");
}

TEST_F(RecorderTest, AHungApplicationCannotHoldTheReadingPastItsLimit) {
  Scene s = login();
  s.apps[0].root.children[0].children[1].hung = true;  // one field stops answering
  sim::Desktop& d = load(s);
  const double start = d.now();
  NodeNamer namer;
  TreeRecord partial = readTree(kPid, namer);
  EXPECT_EQ(partial.nodes.size(), 6u);  // every node is listed, the hung one without its facts
  EXPECT_FALSE(partial.truncated);
  EXPECT_EQ(sceneOf(partial).apps[0].root.children[0].children[1].role, "AXUnknown");
  // Each call on it waited the recorder's own time-out, not the default.
  const double waited = d.now() - start;
  EXPECT_GT(waited, 0);
  EXPECT_EQ(std::fmod(waited, static_cast<double>(kCallTimeoutSeconds)), 0);

  d.setHung(kPid, true);
  const double again = d.now();
  TreeRecord none = readTree(kPid, namer);
  EXPECT_EQ(none.nodes.size(), 1u);
  EXPECT_LE(d.now() - again, kMostReadingSeconds + 10 * kCallTimeoutSeconds);
}

}  // namespace
}  // namespace tamsel::record
