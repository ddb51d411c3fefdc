// Scenes that change by themselves, and the scene keys that reach the
// application element, one subtree, derived attributes and odd strings.
#include <gtest/gtest.h>

#include "main/ax/unicode_text.h"
#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using platform::Element;

class TimelineTest : public testing::SimTest {
 protected:
  // Loads the scene written as JSON. ASSERT macros need a function returning void, so a parse
  // error is recorded with ADD_FAILURE and an empty scene is loaded instead, which gives the
  // caller a valid reference.
  Desktop& parse(const std::string& text) {
    std::string error;
    auto scene = parseScene(text, &error);
    if (!scene) ADD_FAILURE() << error;
    return load(scene ? *scene : Scene());
  }
  // Goes through platform::ax() as a client would, so the call is subject to the scene's costs,
  // hangs and errors. Pass status to see the outcome; without it a failed read shows merely as the
  // default Value.
  Value read(const Element& e, const std::string& attr, AXStatus* status = nullptr) {
    Value v;
    AXStatus s = platform::ax().copyAttribute(e, attr, &v);
    if (status) *status = s;
    return v;
  }
};

// The entries are deliberately out of time order, and two share the time 2. Running them in listed
// order would leave "9:02b" overwritten by nothing but would show "9:02" first, while running them
// by time gives "9:01" at 1.
const char* const kTwoStepScene = R"({
  "apps": [{"pid": 30, "name": "Clock", "windows": [
    {"role": "AXWindow", "name": "w", "windowNumber": 3, "frame": [0, 0, 200, 100],
     "children": [{"role": "AXStaticText", "name": "t", "value": "9:00"}]}]}],
  "front": 30,
  "timeline": [
    {"at": 2, "do": [{"effect": "set", "target": "t", "attribute": "AXValue", "value": "9:02"}]},
    {"at": 1, "do": [{"effect": "set", "target": "t", "attribute": "AXValue", "value": "9:01"}]},
    {"at": 2, "do": [{"effect": "set", "target": "t", "attribute": "AXValue", "value": "9:02b"}]},
    {"at": 0, "do": [{"effect": "set", "target": "w", "attribute": "AXTitle", "value": "started"}]}
  ]})";

TEST_F(TimelineTest, EffectsFallDueInVirtualTimeTiesInListedOrder) {
  Desktop& d = parse(kTwoStepScene);
  EXPECT_EQ(d.attribute("w", "AXTitle"), Value("started"));  // "at" 0: before the first call
  EXPECT_EQ(d.attribute("t", "AXValue"), Value("9:00"));
  // Just short of the entry at 1, so the text must still be the original one.
  d.advance(0.999);
  EXPECT_EQ(d.attribute("t", "AXValue"), Value("9:00"));
  d.advance(0.001);
  EXPECT_EQ(d.attribute("t", "AXValue"), Value("9:01"));
  // Passes both entries at 2 in one step. They run in listed order, so "9:02b" is applied last and
  // stays.
  d.advance(5);
  EXPECT_EQ(d.attribute("t", "AXValue"), Value("9:02b"));
  EXPECT_EQ(d.pendingEffects(), 0u);
}

TEST_F(TimelineTest, CallsThatCostTimeRunTheTimelineOnTheWay) {
  Scene s;
  s.app(AppSpec(31, "Slow").window(NodeSpec("AXWindow").named("w").child(NodeSpec("AXButton").named("b"))));
  s.apps[0].callCost = 0.4;
  // The three reads end at 0.4, 0.8 and 1.2 seconds, so the removal at 1.0 falls within the third.
  // The cost is charged before the answer is formed.
  s.timeline.push_back({1.0, {removeNode("b")}});
  Desktop& d = load(s);
  // Obtained while the button exists. The handle stays usable as an argument after the removal,
  // and reads through it then report InvalidUIElement.
  Element b = element("b");
  AXStatus st;
  read(b, "AXRole", &st);
  EXPECT_EQ(st, AXStatus::Success);
  read(b, "AXRole", &st);
  EXPECT_EQ(st, AXStatus::Success);
  read(b, "AXRole", &st);  // the third call's cost crosses 1.0 s: the button is gone when it answers
  EXPECT_EQ(st, AXStatus::InvalidUIElement);
  // The clock starts at the scene's uptime. Three calls at 0.4 account for the whole 1.2, so
  // getting the element cost nothing.
  EXPECT_NEAR(d.now() - s.uptime, 1.2, 1e-9);
}

TEST_F(TimelineTest, ApplicationElementTakesErrorsBehavioursAndOverrides) {
  // The root takes the same keys as a window node. The error under "overrides" affects one
  // attribute, so AXFocusedWindow has no value while AXMainWindow still finds the window. An
  // action with a script under "on" is also listed among the action names.
  Desktop& d = parse(R"({"apps": [{"pid": 32, "name": "Odd",
    "errors": {"AXMenuBar": -25204, "AXWindows": -25202},
    "overrides": {"AXFocusedWindow": {"error": -25212}},
    "on": {"AXRaise": {"do": [{"effect": "set", "target": "w", "attribute": "AXTitle", "value": "raised"}]}},
    "onWrite": {"AXFrontmost": {"after": 1, "do": [{"effect": "quit"}]}},
    "settable": ["AXFrontmost"],
    "windows": [{"role": "AXWindow", "name": "w", "title": "one"}]}]})");
  Element app = platform::ax().applicationElement(32);
  AXStatus st;
  read(app, "AXMenuBar", &st);
  EXPECT_EQ(st, AXStatus::CannotComplete);
  read(app, "AXWindows", &st);
  EXPECT_EQ(st, AXStatus::InvalidUIElement);
  read(app, "AXFocusedWindow", &st);
  EXPECT_EQ(st, AXStatus::NoValue);  // absent although a window exists
  EXPECT_EQ(read(app, "AXMainWindow"), Value(d.element("w")));
  std::vector<std::string> actions;
  ASSERT_EQ(platform::ax().actionNames(app, &actions), AXStatus::Success);
  EXPECT_EQ(actions, std::vector<std::string>{"AXRaise"});
  EXPECT_EQ(platform::ax().performAction(app, "AXRaise"), AXStatus::Success);
  EXPECT_EQ(d.attribute("w", "AXTitle"), Value("raised"));
  EXPECT_EQ(platform::ax().setAttribute(app, "AXFrontmost", Value(true)), AXStatus::Success);
  // The quit follows the write by one second. It names no pid, since a behaviour attached to an
  // application's own element has an application to act on.
  d.advance(1);
  EXPECT_TRUE(d.app(32)->terminated);
}

TEST_F(TimelineTest, OverridesListANodeUnderTwoParents) {
  Desktop& d = parse(R"({"apps": [{"pid": 33, "windows": [{"role": "AXWindow", "name": "w", "children": [
    {"role": "AXGroup", "name": "left", "children": [{"role": "AXButton", "name": "shared"}]},
    {"role": "AXGroup", "name": "right", "overrides": {"AXChildren": [{"ref": "shared"}, {"ref": "left"}]}},
    {"role": "AXButton", "name": "orphan", "overrides": {"AXParent": {"ref": "nowhere"}, "AXRole": "AXLink"}}
  ]}]}]})");
  // Overriding AXChildren changes what is listed, not the tree itself: "shared" shows up under
  // both groups, but its parent remains "left", where it was defined.
  EXPECT_EQ(d.attribute("left", "AXChildren"), Value(Value::Array{d.element("shared")}));
  EXPECT_EQ(d.attribute("right", "AXChildren"), Value(Value::Array{d.element("shared"), d.element("left")}));
  EXPECT_EQ(d.attribute("shared", "AXParent"), Value(d.element("left")));
  // A reference to no node answers as a vanished element; stored roles win too.
  AXStatus st;
  // An unknown name in a "ref" does not stop the scene from loading; it shows up when the
  // attribute is read.
  read(element("orphan"), "AXParent", &st);
  EXPECT_EQ(st, AXStatus::InvalidUIElement);
  EXPECT_EQ(d.attribute("orphan", "AXRole"), Value("AXLink"));
}

TEST_F(TimelineTest, ASubtreeHangsOrCostsOnItsOwn) {
  // A hang or a cost set on a node also applies to its descendants, which is why the test reads
  // "link" and "row" and not the groups that carry the keys.
  Desktop& d = parse(R"({"apps": [{"pid": 34, "callCost": 0.01, "windows": [{"role": "AXWindow", "name": "w",
    "children": [
      {"role": "AXGroup", "name": "web", "hung": true, "children": [{"role": "AXLink", "name": "link"}]},
      {"role": "AXGroup", "name": "list", "cost": 0.5, "children": [{"role": "AXRow", "name": "row"}]}]}]}],
    "timeline": [{"at": 10, "do": [{"effect": "hang", "target": "web", "hung": false},
                                   {"effect": "cost", "target": "list", "seconds": 0}]}]})");
  // Returns the virtual seconds that one read takes and checks its status on the way.
  auto elapsed = [&](const std::string& node, AXStatus expected) {
    double start = d.now();
    AXStatus st;
    read(element(node), "AXRole", &st);
    EXPECT_EQ(st, expected) << node;
    return d.now() - start;
  };
  // A hung element uses up the full messaging timeout before it fails.
  EXPECT_DOUBLE_EQ(elapsed("link", AXStatus::CannotComplete), kDefaultMessagingTimeout);
  EXPECT_NEAR(elapsed("w", AXStatus::Success), 0.01, 1e-9);
  // The group's cost replaces the application's 0.01 and is not added to it, or this would be
  // 0.51.
  EXPECT_DOUBLE_EQ(elapsed("row", AXStatus::Success), 0.5);
  // Carries the clock past the timeline entry at 10, whatever the reads above have used up.
  d.advance(10);
  EXPECT_NEAR(elapsed("link", AXStatus::Success), 0.01, 1e-9);
  // A cost of 0 is a setting in its own right and does not fall back to the application's 0.01.
  // The "link" above has no cost of its own, so it does pay that amount.
  EXPECT_DOUBLE_EQ(elapsed("row", AXStatus::Success), 0);
}

TEST_F(TimelineTest, OwningPidCanFail) {
  Desktop& d = parse(R"({"apps": [{"pid": 35, "windows": [{"role": "AXWindow", "name": "w",
    "children": [{"role": "AXButton", "name": "b", "pidError": -25202}]}]}]})");
  platform::Pid pid = 0;
  // The error belongs to the button alone: its window, in the same application, still gives its
  // pid.
  EXPECT_EQ(platform::ax().pidOf(d.element("b"), &pid), AXStatus::InvalidUIElement);
  EXPECT_EQ(platform::ax().pidOf(d.element("w"), &pid), AXStatus::Success);
  EXPECT_EQ(pid, 35);
}

TEST_F(TimelineTest, SystemWideHitTestFindsWindowsWithoutANumber) {
  Desktop& d = parse(R"({"apps": [{"pid": 36, "name": "Panel", "windows": [
    {"role": "AXWindow", "name": "floating", "frame": [0, 0, 100, 100],
     "children": [{"role": "AXButton", "name": "pin", "frame": [10, 10, 20, 20]}]}]}]})");
  Element hit;
  // The point (15, 15) lies in "pin", which spans 10 to 30 both ways. The window has no number, so
  // the window server lists nothing, yet the hit test reaches it through the accessibility tree.
  ASSERT_EQ(platform::ax().elementAtPosition(platform::ax().systemWideElement(), 15, 15, &hit),
            AXStatus::Success);
  EXPECT_EQ(hit, d.element("pin"));
  EXPECT_TRUE(platform::windowServer().windowList(false)->empty());
}

TEST_F(TimelineTest, Utf16CodeUnitsGiveIllFormedStrings) {
  Desktop& d = parse(R"({"apps": [{"pid": 37, "windows": [{"role": "AXWindow", "name": "w",
    "title": {"utf16": [72, 105, 55357]},
    "attributes": {"AXDescription": {"utf16": [55357, 56832]}}}]}]})");
  // 55357 is 0xD83D, a high surrogate with no partner. It is stored as the three bytes ED A0 BD,
  // which are not valid UTF-8.
  const std::string lone = "Hi\xED\xA0\xBD";
  EXPECT_EQ(d.attribute("w", "AXTitle"), Value(lone));
  // 55357 and 56832 are 0xD83D and 0xDE00, which combine to U+1F600, four bytes in UTF-8.
  EXPECT_EQ(d.attribute("w", "AXDescription"), Value("\xF0\x9F\x98\x80"));        // a pair is one character
  EXPECT_EQ(text::sanitizeUtf8(lone), "Hi\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // one per byte
}

TEST_F(TimelineTest, LaunchedApplicationComesToTheFront) {
  Desktop& d = parse(R"({"apps": [{"pid": 38, "name": "Old", "windows": [
      {"role": "AXWindow", "name": "old", "windowNumber": 1, "frame": [0, 0, 100, 100]}]}],
    "front": 38,
    "timeline": [
      {"at": 1, "do": [{"effect": "launch", "app": {"pid": 39, "name": "New", "focused": "field", "windows": [
        {"role": "AXWindow", "name": "new", "windowNumber": 2, "frame": [0, 0, 100, 100], "children": [
          {"role": "AXTextField", "name": "field"}]}]}}]},
      {"at": 2, "do": [{"effect": "launch", "app": {"pid": 39, "name": "Twice"}}]}]})");
  EXPECT_EQ(platform::workspace().frontmostApplication(), 38);
  d.advance(1);
  EXPECT_EQ(platform::workspace().frontmostApplication(), 39);
  auto list = platform::windowServer().windowList(false);
  // The old window is still listed; the new one stands first because the list runs from front to
  // back.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].number, 2);
  // The launched application's "focused" key names a node that arrives with the same launch.
  EXPECT_EQ(read(platform::ax().applicationElement(39), "AXFocusedUIElement"), Value(d.element("field")));
  d.advance(1);
  EXPECT_EQ(d.app(39)->name, "New");  // already running: a second launch changes nothing
}

TEST_F(TimelineTest, BadTimelinesSayWhere) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The path leads through the timeline entry and its effect down to nested objects such as the
  // launched application. Here "quit" needs a pid because a timeline entry belongs to no
  // application. The code unit 70000 is refused because it exceeds 65535, and "hung": 1 because
  // numbers are not taken as booleans.
  const Case cases[] = {
      {R"({"timeline": {"at": 1}})", "timeline: expected an array"},
      {R"({"timeline": [{"do": []}]})", R"(timeline[0]: missing "at")"},
      {R"({"timeline": [{"at": -1, "do": []}]})",
       "timeline[0].at: expected seconds from the start, not negative"},
      {R"({"timeline": [{"at": 1, "do": [], "when": 2}]})", R"(timeline[0]: unknown key "when")"},
      {R"({"timeline": [{"at": 1, "do": [{"effect": "remove"}]}]})",
       R"(timeline[0].do[0]: missing "target")"},
      {R"({"timeline": [{"at": 1, "do": [{"effect": "quit"}]}]})", R"(timeline[0].do[0]: missing "pid")"},
      {R"({"timeline": [{"at": 1, "do": [{"effect": "launch", "app": {"pid": 2, "colour": 1}}]}]})",
       R"(timeline[0].do[0].app: unknown key "colour")"},
      {R"({"timeline": [{"at": 1, "do": [{"effect": "add_window", "window": {"number": "9"}}]}]})",
       "timeline[0].do[0].window.number: expected an integer"},
      {R"({"timeline": [{"at": 1, "do": [{"effect": "cost", "pid": 2}]}]})",
       R"(timeline[0].do[0]: missing "seconds")"},
      {R"({"apps": [{"pid": 1, "windows": [{"role": "AXWindow", "title": {"utf16": [65, 70000]}}]}]})",
       "apps[0] (pid 1).windows[0].title.utf16: expected an array of UTF-16 code units"},
      {R"({"apps": [{"pid": 1, "overrides": [1]}]})", "apps[0] (pid 1).overrides: expected an object"},
      {R"({"apps": [{"pid": 1, "windows": [{"role": "AXWindow", "hung": 1}]}]})",
       "apps[0] (pid 1).windows[0].hung: expected true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(parseScene(c.text, &error));
    EXPECT_EQ(error, c.message);
  }
}

}  // namespace
}  // namespace tamsel::sim
