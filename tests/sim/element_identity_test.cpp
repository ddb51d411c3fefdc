/*
 * Pins down when two element handles count as the same and what a handle answers once its node,
 * app or desktop is gone. Handles are compared by the node they refer to, not by the name used to
 * look them up. The tests mostly take a handle first, change the desktop, and then use the old
 * handle, as a name looked up after the removal no longer leads to the node. The status tells the
 * cases apart: invalid for something that went away, illegal for a handle from another desktop,
 * and cannot complete for an app that is not running.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using platform::Element;

// App 10 has two sibling buttons, so equality can be checked against a near neighbour; app 11
// exists to be quit.
Scene twoButtons() {
  Scene s;
  s.app(AppSpec(10, "App").window(NodeSpec("AXWindow")
                                      .named("w")
                                      .at(0, 0, 200, 100)
                                      .number(1)
                                      .child(NodeSpec("AXButton").named("a").title("A").action("AXPress"))
                                      .child(NodeSpec("AXButton").named("b").title("B"))));
  s.app(AppSpec(11, "Other").window(NodeSpec("AXWindow").named("o")));
  return s;
}

class ElementIdentityTest : public testing::SimTest {
 protected:
  void SetUp() override { load(twoButtons()); }
  // Reaches a node through its parent instead of by name, which gives a second, independent route
  // to the same handle. An index past the end gives a null element.
  Element childOf(const std::string& name, size_t i) {
    Value v;
    EXPECT_EQ(platform::ax().copyAttribute(element(name), "AXChildren", &v), AXStatus::Success);
    return v.isArray() && v.asArray()->size() > i ? *v.asArray()->at(i).asElement() : Element();
  }
};

TEST_F(ElementIdentityTest, HandlesOfOneNodeAreEqualAndHashAlike) {
  Element a1 = element("a");
  Element a2 = childOf("w", 0);
  Element b = childOf("w", 1);
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(a1.hash(), a2.hash());
  EXPECT_NE(a1, b);
  // Needs equality and hash to agree: a1 and a2 must collapse into one entry, leaving 2 of 3.
  std::unordered_set<Element, platform::ElementHash> set{a1, a2, b};
  EXPECT_EQ(set.size(), 2u);
  // The application element and a window's parent are the same node.
  Value parent;
  ASSERT_EQ(platform::ax().copyAttribute(element("w"), "AXParent", &parent), AXStatus::Success);
  EXPECT_EQ(*parent.asElement(), platform::ax().applicationElement(10));
}

// The handles are taken before the removal. Removing "w" takes its child "a" with it, so both must
// answer invalid to each kind of call, including those that would otherwise need no attribute or
// action to exist.
TEST_F(ElementIdentityTest, RemovedNodesAndQuitAppsAnswerInvalid) {
  Element a = element("a");
  Element w = element("w");
  Element other = element("o");
  desktop().apply(removeNode("w"));
  Value v;
  std::vector<Value> values;
  std::vector<std::string> names;
  const std::string attrs[] = {"AXRole"};
  bool settable = false;
  Element hit;
  Pid pid = 0;
  for (const Element& gone : {a, w}) {
    EXPECT_EQ(platform::ax().copyAttribute(gone, "AXRole", &v), AXStatus::InvalidUIElement);
    EXPECT_EQ(platform::ax().copyAttributes(gone, attrs, &values), AXStatus::InvalidUIElement);
    EXPECT_EQ(platform::ax().setAttribute(gone, "AXValue", Value("x")), AXStatus::InvalidUIElement);
    EXPECT_EQ(platform::ax().isAttributeSettable(gone, "AXValue", &settable), AXStatus::InvalidUIElement);
    EXPECT_EQ(platform::ax().actionNames(gone, &names), AXStatus::InvalidUIElement);
    EXPECT_EQ(platform::ax().performAction(gone, "AXPress"), AXStatus::InvalidUIElement);
    EXPECT_EQ(platform::ax().elementAtPosition(gone, 1, 1, &hit), AXStatus::InvalidUIElement);
    // Even the process id is refused, although app 10 is still running.
    EXPECT_EQ(platform::ax().pidOf(gone, &pid), AXStatus::InvalidUIElement);
    EXPECT_EQ(platform::ax().setMessagingTimeout(gone, 1), AXStatus::InvalidUIElement);
  }
  // The name is forgotten, and the app lives on without the window.
  EXPECT_TRUE(element("a").isNull());
  ASSERT_EQ(platform::ax().copyAttribute(platform::ax().applicationElement(10), "AXWindows", &v),
            AXStatus::Success);
  EXPECT_TRUE(v.asArray()->empty());

  // An app that has quit answers invalid, unlike a process id that was not running in the first
  // place, which cannot complete.
  desktop().quit(11);
  EXPECT_EQ(platform::ax().copyAttribute(other, "AXRole", &v), AXStatus::InvalidUIElement);
  EXPECT_EQ(platform::ax().copyAttribute(platform::ax().applicationElement(11), "AXRole", &v),
            AXStatus::InvalidUIElement);
  EXPECT_FALSE(platform::workspace().application(11));
}

// Reusing a name does not revive old handles. Code that keeps a handle has to look the element up
// again after its node is replaced.
TEST_F(ElementIdentityTest, ANodeAddedUnderAnOldNameIsANewElement) {
  Element old = element("b");
  desktop().apply(removeNode("b"));
  desktop().apply(addNodes("w", {NodeSpec("AXButton").named("b").title("B again")}));
  EXPECT_NE(element("b"), old);
  Value v;
  EXPECT_EQ(platform::ax().copyAttribute(old, "AXTitle", &v), AXStatus::InvalidUIElement);
  ASSERT_EQ(platform::ax().copyAttribute(element("b"), "AXTitle", &v), AXStatus::Success);
  EXPECT_EQ(v, Value("B again"));
}

// Loading again builds a new desktop from an identical scene, yet the old handle matches nothing
// in it. It gets the same status as a null element, not the one for a removed node.
TEST_F(ElementIdentityTest, HandlesOfAnEarlierDesktopNameNothingHere) {
  Element fromBefore = element("a");
  load(twoButtons());
  EXPECT_NE(fromBefore, element("a"));
  Value v;
  EXPECT_EQ(platform::ax().copyAttribute(fromBefore, "AXRole", &v), AXStatus::IllegalArgument);
  EXPECT_EQ(platform::ax().copyAttribute(Element(), "AXRole", &v), AXStatus::IllegalArgument);
}

// An application element can be made for any process id and compares by that id. Calls that need
// the app fail, but the id itself can be read back without it.
TEST_F(ElementIdentityTest, AnAppThatIsNotRunningCannotComplete) {
  Element ghost = platform::ax().applicationElement(4242);
  Value v;
  EXPECT_EQ(platform::ax().copyAttribute(ghost, "AXRole", &v), AXStatus::CannotComplete);
  EXPECT_EQ(ghost, platform::ax().applicationElement(4242));
  EXPECT_NE(ghost, platform::ax().applicationElement(4243));
  Pid pid = 0;
  EXPECT_EQ(platform::ax().pidOf(ghost, &pid), AXStatus::Success);
  EXPECT_EQ(pid, 4242);
}

}  // namespace
}  // namespace tamsel::sim
