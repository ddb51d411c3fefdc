/*
 * Turns scene text and scene files into simulated desktops and checks both the result and the
 * error messages. Good input is parsed to a Scene and, where references between nodes matter,
 * loaded into a Desktop and read through its attributes. Bad input must yield no scene and an
 * exact message that leads to the faulty key. The factory test takes the same route from
 * command-line arguments to a complete platform.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using platform::Range;
using platform::Url;

class SceneLoaderTest : public testing::SimTest {};

TEST_F(SceneLoaderTest, ExampleSceneGivesItsDesktop) {
  Desktop& d = loadFile("example.json");
  ASSERT_TRUE(d.exists("note-title"));
  EXPECT_EQ(d.attribute("note-title", "AXValue"), Value("Groceries"));
  // "Groceries" has nine characters, so this is an empty selection at the end of the text.
  EXPECT_EQ(d.attribute("note-title", "AXSelectedTextRange"), Value(Range{9, 0}));
  EXPECT_EQ(d.attribute("main", "AXDocument"), Value(Url{"file:///Users/u/Shopping.note"}));
  EXPECT_EQ(d.attribute("main", "AXWindowNumber"), Value(int64_t{41}));
  EXPECT_EQ(d.attribute("list", "AXVerticalScrollBar"), Value(d.element("list-bar")));
  EXPECT_EQ(d.attribute("list-bar", "AXValue"), Value(0.0));  // a float stays a float
  // Compared as an integer, in contrast to the scroll bar's 0.0 above: the number's form in the
  // JSON decides the type of the Value.
  EXPECT_EQ(d.attribute("pinned", "AXValue"), Value(int64_t{0}));
  EXPECT_EQ(platform::workspace().frontmostApplication(), 812);
  EXPECT_EQ(platform::windowServer().windowList(true)->size(), 4u);
  EXPECT_EQ(platform::input().pointerLocation(), (Point{700, 500}));
  EXPECT_DOUBLE_EQ(platform::input().secondsSinceLastInput(), 30);

  // The save button's scripted behaviour.
  ASSERT_EQ(platform::ax().performAction(d.element("save"), "AXPress"), AXStatus::Success);
  // The action reports success before its scripted effects are due, so the label is still missing
  // here and appears once the virtual clock has moved on.
  EXPECT_FALSE(d.exists("saved-label"));
  d.advance(0.3);
  EXPECT_TRUE(d.exists("saved-label"));
  EXPECT_EQ(d.attribute("main", "AXTitle"), Value("Shopping list (saved)"));
}

TEST_F(SceneLoaderTest, TaggedValues) {
  std::string error;
  // A JSON object with one tag key stands for a typed value, such as a point or an error status.
  // Plain JSON values map directly, and 7 and 7.5 stay apart as integer and floating point.
  auto scene =
      parseScene(R"({"apps": [{"pid": 5, "windows": [{"role": "AXWindow", "name": "w", "attributes": {
      "p": {"point": [1, 2.5]}, "s": {"size": [3, 4]}, "r": {"rect": [1, 2, 3, 4]}, "g": {"range": [5, 6]},
      "u": {"url": "https://example.com/"}, "e": {"error": -25205}, "list": [1, "two", {"ref": "w"}],
      "n": null, "t": true, "i": 7, "d": 7.5}}]}]})",
                 &error);
  ASSERT_TRUE(scene) << error;
  // The window is the first child of the application's root node, and the attributes are examined
  // before any desktop exists.
  const auto& attrs = scene->apps[0].root.children[0].attributes;
  EXPECT_EQ(attrs.at("p"), Value(Point{1, 2.5}));
  EXPECT_EQ(attrs.at("s"), Value(Size{3, 4}));
  EXPECT_EQ(attrs.at("r"), Value(Rect{{1, 2}, {3, 4}}));
  EXPECT_EQ(attrs.at("g"), Value(Range{5, 6}));
  EXPECT_EQ(attrs.at("u"), Value(Url{"https://example.com/"}));
  EXPECT_EQ(attrs.at("e"), Value(AXStatus::AttributeUnsupported));
  EXPECT_TRUE(attrs.at("n").isNull());
  EXPECT_EQ(attrs.at("t"), Value(true));
  EXPECT_EQ(attrs.at("i"), Value(int64_t{7}));
  EXPECT_EQ(attrs.at("d"), Value(7.5));

  // A "ref" names a node, and comparing it with an element needs a loaded desktop. It works inside
  // an array too, and here the window refers to itself.
  Desktop& d = load(*scene);
  auto list = d.attribute("w", "list");
  ASSERT_TRUE(list && list->isArray());
  EXPECT_EQ(list->asArray()->at(2), Value(d.element("w")));
}

TEST_F(SceneLoaderTest, BadScenesSayWhatIsWrongAndWhere) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The path in a message grows as parsing proceeds: "(pid 1)" joins once the pid has been read,
  // so a missing or mistyped pid is reported without it. Likewise a window's name appears in the
  // frame case, but not where the role is missing, although that window has a name.
  const Case cases[] = {
      {R"({"apps": [{"pid": 1, "windows": [{"role": "AXWindow", "titel": "x"}]}]})",
       R"(apps[0] (pid 1).windows[0]: unknown key "titel")"},
      {R"({"apps": [{"name": "x"}]})", R"(apps[0]: missing "pid")"},
      {R"({"apps": [{"pid": 1, "windows": [{"name": "w"}]}]})",
       R"(apps[0] (pid 1).windows[0]: missing "role")"},
      {R"({"apps": [{"pid": "1"}]})", "apps[0].pid: expected an integer"},
      {R"({"apps": [{"pid": 1, "windows": [{"role": "AXWindow", "name": "w", "frame": [1, 2, 3]}]}]})",
       "apps[0] (pid 1).windows[0] (w).frame: expected an array of 4 numbers"},
      {R"({"apps": [{"pid": 1, "windows": [{"role": "AXWindow", "attributes": {"AXPosition": {"pont": [1, 2]}}}]}]})",
       R"(apps[0] (pid 1).windows[0].attributes.AXPosition: unknown value tag "pont")"},
      {R"({"apps": [{"pid": 1, "windows": [{"role": "AXButton", "on": {"AXPress": {"do": [{"effect": "explode"}]}}}]}]})",
       R"(apps[0] (pid 1).windows[0].on.AXPress.do[0].effect: unknown effect "explode")"},
      {R"({"apps": [{"pid": 1, "windows": [{"role": "AXButton", "errors": {"AXTitle": 5}}]}]})",
       "apps[0] (pid 1).windows[0].errors.AXTitle: expected a status code (0 or -25200 ... -25214)"},
      {R"({"parent": {"identity": {"state": "fine"}}})",
       R"(parent.identity.state: expected "ok", "noSigningInfo", "invalid" or "notFound")"},
      {R"({"scale": 2, "colour": "red"})", R"(scene: unknown key "colour")"},
      {R"([1, 2])", "scene: expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(parseScene(c.text, &error));
    EXPECT_EQ(error, c.message);
  }
}

TEST_F(SceneLoaderTest, UnreadableOrBrokenFiles) {
  std::string error;
  EXPECT_FALSE(loadSceneFile("/nonexistent/scene.json", &error));
  EXPECT_EQ(error, "cannot read scene file /nonexistent/scene.json: No such file or directory");

  // The process id keeps test processes that run at the same time from sharing the file.
  std::string path = ::testing::TempDir() + "broken_scene_" + std::to_string(getpid()) + ".json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(path) << "{\"apps\": [";
  EXPECT_FALSE(loadSceneFile(path, &error));
  // rfind with position 0 tests for a prefix. What follows the prefix is the detail of the JSON
  // error and is left open.
  EXPECT_EQ(error.rfind("scene file " + path + ": not valid JSON: ", 0), 0u) << error;
  std::remove(path.c_str());
}

TEST_F(SceneLoaderTest, SimBinaryFactory) {
  std::string error;
  char mode[] = "serve";
  char bin[] = "tamsel-cu-sim";
  // The arrays end in nullptr as argv does, and the count passed to makePlatform leaves it out.
  // The mode is argument 1, and a scene path, if given, is argument 2.
  char* bare[] = {bin, mode, nullptr};
  auto empty = platform::makePlatform(2, bare, &error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->workspace->runningApplications().empty());
  auto parent = empty->processes->parentPid();
  // Without a scene the parent pid is that of the real process, yet its identity and start
  // arguments are still simulated.
  EXPECT_EQ(parent, static_cast<Pid>(getppid()));
  auto id = empty->processes->codeIdentity(parent);
  EXPECT_EQ(id.state, platform::CodeIdentity::State::Ok);
  EXPECT_EQ(id.identifier, "tamsel-parent");
  EXPECT_TRUE(empty->processes->startArgumentBytes(parent));

  char missing[] = "/nonexistent/scene.json";
  char* withScene[] = {bin, mode, missing, nullptr};
  EXPECT_FALSE(platform::makePlatform(3, withScene, &error));
  EXPECT_EQ(error, "cannot read scene file /nonexistent/scene.json: No such file or directory");
}

}  // namespace
}  // namespace tamsel::sim
