/*
 * Loads a small two-app desktop and checks how scripted and built-in behaviour changes it, reading
 * the results back through the platform accessibility, workspace and window server interfaces.
 * Actions and writes go in through the same interfaces or straight into the desktop, and delayed
 * effects wait until virtual time reaches them. Tests therefore act first, then move the clock,
 * then read. The last fixture shares the scene but extends it before loading, to check attributes
 * that follow from the tree, the windows and the app instead of being set on a node.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using platform::Element;

// A window with a menu, a dialog-opening button, a field and a list.
Scene editorScene() {
  // Several tests depend on the exact numbers here: process ids 40 and 41, window numbers 7 and 8,
  // the frames of the menu, and the five children of "doc".
  Scene s;
  AppSpec editor(40, "Editor");
  // A closed menu is one whose size is 0 by 0, so "edit-menu" starts that way at its opening
  // position. Pressing the title gives it a 160 by 44 frame and cancelling the title takes the
  // size away again. Both scripts have a delay of 0, so they show without moving the clock.
  editor.menuBar(NodeSpec("AXMenuBar")
                     .named("bar")
                     .at(0, 0, 800, 24)
                     .child(NodeSpec("AXMenuBarItem")
                                .named("edit")
                                .title("Edit")
                                .at(40, 0, 40, 24)
                                .on("AXPress", after(0, {openMenu("edit-menu", Rect{{40, 24}, {160, 44}})}))
                                .on("AXCancel", after(0, {closeMenu("edit-menu")}))
                                .child(NodeSpec("AXMenu")
                                           .named("edit-menu")
                                           .at(40, 24, 0, 0)
                                           .child(NodeSpec("AXMenuItem")
                                                      .named("undo")
                                                      .title("Undo")
                                                      .at(40, 24, 160, 22)
                                                      .action("AXPress")))));
  // The fields differ in how they treat a write: "field" takes it, "stubborn" refuses with an
  // error, "liar" reports success but keeps its value, and "label" is not settable. The button
  // carries two scripts for one press, due after 0.5 and 1.0 seconds. Within the first, the sheet
  // must be added before the focus moves, since "cancel" is part of it.
  editor.window(
      NodeSpec("AXWindow")
          .named("doc")
          .title("Doc")
          .at(0, 30, 800, 600)
          .number(7)
          .child(NodeSpec("AXTextField").named("field").value("old").canSet("AXValue").canSet("AXFocused"))
          .child(NodeSpec("AXTextField")
                     .named("stubborn")
                     .value("keep")
                     .canSet("AXValue")
                     .writeRule("AXValue", {WriteMode::Refuse, AXStatus::IllegalArgument}))
          .child(NodeSpec("AXTextField")
                     .named("liar")
                     .value("keep")
                     .canSet("AXValue")
                     .writeRule("AXValue", {WriteMode::Ignore, AXStatus::Success}))
          .child(NodeSpec("AXStaticText").named("label").value("fixed"))
          .child(NodeSpec("AXButton")
                     .named("open")
                     .title("Open…")
                     .on("AXPress", after(0.5, {addNodes("doc", {NodeSpec("AXSheet").named("sheet").child(
                                                                    NodeSpec("AXButton").named("cancel"))}),
                                                focus("cancel")}))
                     .on("AXPress", after(1.0, {setAttr("doc", "AXTitle", "Doc — opened")}))));
  editor.focused("field");
  s.app(editor);
  s.app(AppSpec(41, "Viewer").window(NodeSpec("AXWindow").named("view").at(900, 30, 300, 300).number(8)));
  s.front = 40;
  return s;
}

class BehaviourTest : public testing::SimTest {
 protected:
  void SetUp() override { load(editorScene()); }
  // Folds any status other than Success into nullopt, so a missing attribute and an element that
  // is gone look alike to the caller.
  std::optional<Value> read(const std::string& node, const std::string& attr) {
    Value v;
    if (platform::ax().copyAttribute(element(node), attr, &v) != AXStatus::Success) return std::nullopt;
    return v;
  }
};

// One press starts both scripts of the button. The clock then stops at 0.49, 0.5 and 1.0 seconds,
// to show that an effect is absent just before its time and present exactly on it.
TEST_F(BehaviourTest, DelayedEffectsApplyWhenVirtualTimeReachesThem) {
  ASSERT_EQ(platform::ax().performAction(element("open"), "AXPress"), AXStatus::Success);
  // Counts the delayed groups, not the single effects in them: the press schedules three effects
  // in two groups.
  EXPECT_EQ(desktop().pendingEffects(), 2u);
  platform::clock().runLoop(0.49);
  EXPECT_FALSE(desktop().exists("sheet"));
  platform::clock().runLoop(0.01);
  EXPECT_TRUE(desktop().exists("sheet"));
  Value focused;
  ASSERT_EQ(
      platform::ax().copyAttribute(platform::ax().applicationElement(40), "AXFocusedUIElement", &focused),
      AXStatus::Success);
  EXPECT_EQ(*focused.asElement(), element("cancel"));
  // At 0.5 only the first group has run, so the title is still the old one although the sheet is
  // there.
  EXPECT_EQ(read("doc", "AXTitle"), Value("Doc"));
  platform::clock().sleep(0.5);
  EXPECT_EQ(read("doc", "AXTitle"), Value("Doc — opened"));
  EXPECT_EQ(desktop().pendingEffects(), 0u);
}

// The same write goes to four nodes. The status and the value read afterwards are checked apart,
// because "liar" answers Success while its value stays "keep".
TEST_F(BehaviourTest, WritesTakeEffectUnlessScriptedOtherwise) {
  struct Case {
    const char* node;
    const char* attr;
    AXStatus status;
    Value after;
  };
  const Case cases[] = {
      {"field", "AXValue", AXStatus::Success, Value("new")},
      {"stubborn", "AXValue", AXStatus::IllegalArgument, Value("keep")},
      {"liar", "AXValue", AXStatus::Success, Value("keep")},
      {"label", "AXValue", AXStatus::AttributeUnsupported, Value("fixed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    bool settable = false;
    ASSERT_EQ(platform::ax().isAttributeSettable(element(c.node), c.attr, &settable), AXStatus::Success);
    // Being settable says nothing about whether the write will work: "stubborn" and "liar" both
    // report true here.
    EXPECT_EQ(settable, std::string(c.node) != "label");
    EXPECT_EQ(platform::ax().setAttribute(element(c.node), c.attr, Value("new")), c.status);
    EXPECT_EQ(read(c.node, c.attr), c.after);
  }
  // Refused and unsupported writes are logged too, so four attempts give four entries. An entry
  // holds the value that was asked for, "new", not the one the node kept.
  auto writes = desktop().writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1].nodeName, "stubborn");
  EXPECT_EQ(writes[1].name, "AXValue");
  EXPECT_EQ(writes[1].value, Value("new"));
  EXPECT_EQ(writes[1].status, AXStatus::IllegalArgument);
  EXPECT_EQ(writes[1].pid, 40);
}

// Reads the size before the press, after it and after the cancel; no clock step is needed between
// them.
TEST_F(BehaviourTest, MenusOpenAndCloseByTheirFrames) {
  EXPECT_EQ(read("edit-menu", "AXSize"), Value(Size{0, 0}));
  platform::ax().performAction(element("edit"), "AXPress");
  EXPECT_EQ(read("edit-menu", "AXSize"), Value(Size{160, 44}));
  Value bar;
  ASSERT_EQ(platform::ax().copyAttribute(platform::ax().applicationElement(40), "AXMenuBar", &bar),
            AXStatus::Success);
  EXPECT_EQ(*bar.asElement(), element("bar"));
  platform::ax().performAction(element("edit"), "AXCancel");
  EXPECT_EQ(read("edit-menu", "AXSize"), Value(Size{0, 0}));
  // Closing empties the size but leaves the position where the menu had opened.
  EXPECT_EQ(read("edit-menu", "AXPosition"), Value(Point{40, 24}));
}

// Both effects are scheduled up front, one second apart, so each advance(1) brings exactly one of
// them due: first the activation, then the quit.
TEST_F(BehaviourTest, FocusActivationAndQuit) {
  ASSERT_EQ(platform::ax().setAttribute(element("field"), "AXFocused", Value(true)), AXStatus::Success);
  EXPECT_EQ(read("field", "AXFocused"), Value(true));
  desktop().schedule(1, {activate(41)});
  desktop().schedule(2, {quit(41)});
  advance(1);
  EXPECT_EQ(platform::workspace().frontmostApplication(), 41);
  // The window list starts with the frontmost window, which after the activation is the Viewer's
  // number 8 and no longer the Editor's 7.
  EXPECT_EQ(platform::windowServer().windowList(true)->front().number, 8);
  advance(1);
  EXPECT_FALSE(platform::workspace().application(41));
  // When the frontmost app quits, the remaining app comes to the front without a further activate.
  EXPECT_EQ(platform::workspace().frontmostApplication(), 40);
  EXPECT_EQ(read("view", "AXRole"), std::nullopt);
}

// The scene scripts AXCancel on the menu's title but not on the menu itself, so this cancel falls
// through to the built-in behaviour, which also has to reach up to the title and clear its
// selection.
TEST_F(BehaviourTest, AnUnscriptedCancelClosesAMenuAndDeselectsItsTitle) {
  desktop().apply(openMenu("edit-menu", Rect{{40, 24}, {160, 44}}));
  // Opening the menu by an effect bypasses the title's press, so the selection is set by hand;
  // otherwise there would be nothing to clear.
  desktop().setAttribute("edit", "AXSelected", true);
  // The menu must list the action to accept it, and the scene gives it none.
  desktop().node("edit-menu")->actions.push_back("AXCancel");
  ASSERT_EQ(platform::ax().performAction(element("edit-menu"), "AXCancel"), AXStatus::Success);
  EXPECT_EQ(read("edit-menu", "AXSize"), Value(Size{0, 0}));
  EXPECT_EQ(read("edit", "AXSelected"), Value(false));
}

// Only the menu is marked as owned by 99, while the item inside it is the one asked. Ownership is
// thus inherited from the nearest marked ancestor, although "doc" belongs to process 40.
TEST_F(BehaviourTest, ASubtreeCanBelongToAnotherProcess) {
  desktop().apply(addNodes(
      "doc", {NodeSpec("AXMenu").named("foreign").ownedBy(99).child(NodeSpec("AXMenuItem").named("fi"))}));
  Pid pid = 0;
  ASSERT_EQ(platform::ax().pidOf(element("fi"), &pid), AXStatus::Success);
  EXPECT_EQ(pid, 99);
}

// Models scrolling: the area stays at y 100 while what is inside moves up by 50, "content" from
// 100 to 50 and the nested "row" from 150 to 100. Descendants at both depths move by the same
// amount, as frames are not relative to the parent.
TEST_F(BehaviourTest, ShiftMovesADescendantsFramesNotTheContainer) {
  desktop().apply(
      addNodes("doc", {NodeSpec("AXScrollArea")
                           .named("area")
                           .at(0, 100, 400, 200)
                           .child(NodeSpec("AXGroup")
                                      .named("content")
                                      .at(0, 100, 400, 900)
                                      .child(NodeSpec("AXStaticText").named("row").at(10, 150, 100, 20)))}));
  desktop().apply(shiftFrames("area", 0, -50));
  EXPECT_EQ(read("area", "AXPosition"), Value(Point{0, 100}));
  EXPECT_EQ(read("content", "AXPosition"), Value(Point{0, 50}));
  EXPECT_EQ(read("row", "AXPosition"), Value(Point{10, 100}));
}

// The checkbox lists AXPress without a script for it, so the built-in toggle runs. Pressing twice,
// 0 to 1 and back to 0, shows that it flips the value instead of just setting it.
TEST_F(BehaviourTest, UnscriptedActionsDoWhatAPersonExpects) {
  desktop().apply(addNodes("doc", {NodeSpec("AXCheckBox").named("check").value(0).action("AXPress")}));
  platform::ax().performAction(element("check"), "AXPress");
  EXPECT_EQ(read("check", "AXValue"), Value(int64_t{1}));
  platform::ax().performAction(element("check"), "AXPress");
  EXPECT_EQ(read("check", "AXValue"), Value(int64_t{0}));
}

// Has no SetUp, since its test changes the scene before loading it.
class DerivedAttributeTest : public testing::SimTest {};

// The main window, the focused window and the window holding the focused element are set apart on
// purpose, so that an answer taken from the wrong one would show.
TEST_F(DerivedAttributeTest, TreeWindowAndAppAttributes) {
  Scene s = editorScene();
  s.apps[0].extrasMenuBar =
      NodeSpec("AXMenuBar").named("extras").child(NodeSpec("AXMenuBarItem").named("status"));
  // The palette gets neither a number nor a frame, which the unsupported reads further down rely
  // on.
  s.apps[0].root.child(NodeSpec("AXWindow").named("palette").title("Tools"));
  s.apps[0].mainWindow = "doc";
  s.apps[0].focusedWindow = "palette";
  load(s);
  Element app = platform::ax().applicationElement(40);
  // Drops the status and gives a null element when the read fails or the value is not an element,
  // so comparing with Element() means "no such element".
  auto el = [&](const Element& e, const std::string& a) {
    Value v;
    platform::ax().copyAttribute(e, a, &v);
    return v.asElement() ? *v.asElement() : Element();
  };
  EXPECT_EQ(el(element("undo"), "AXWindow"), Element());  // menus are in no window
  EXPECT_EQ(el(element("field"), "AXWindow"), element("doc"));
  EXPECT_EQ(el(element("field"), "AXTopLevelUIElement"), element("doc"));
  EXPECT_EQ(el(element("field"), "AXParent"), element("doc"));
  EXPECT_EQ(el(app, "AXFocusedWindow"), element("palette"));
  EXPECT_EQ(el(app, "AXMainWindow"), element("doc"));
  EXPECT_EQ(el(app, "AXExtrasMenuBar"), element("extras"));
  EXPECT_EQ(el(app, "AXFocusedUIElement"), element("field"));
  // The system-wide element answers through the frontmost app, here 40, so it agrees with the app
  // element.
  EXPECT_EQ(el(platform::ax().systemWideElement(), "AXFocusedUIElement"), element("field"));
  EXPECT_EQ(el(platform::ax().systemWideElement(), "AXFocusedApplication"), app);

  Value v;
  ASSERT_EQ(platform::ax().copyAttribute(app, "AXWindows", &v), AXStatus::Success);
  ASSERT_EQ(v.asArray()->size(), 2u);
  ASSERT_EQ(platform::ax().copyAttribute(app, "AXChildren", &v), AXStatus::Success);
  EXPECT_EQ(v.asArray()->size(), 3u);  // menu bar and two windows; the extras bar is not a child
  long long count = 0;
  ASSERT_EQ(platform::ax().attributeValueCount(element("doc"), "AXChildren", &count), AXStatus::Success);
  // Field, stubborn, liar, label and the button; the sheet would be a sixth, but it is added only
  // after a press.
  EXPECT_EQ(count, 5);
  EXPECT_EQ(platform::ax().copyAttribute(element("doc"), "AXWindowNumber", &v), AXStatus::Success);
  EXPECT_EQ(v, Value(int64_t{7}));
  // An attribute without data behind it is reported as unsupported, not as zero or an empty value.
  EXPECT_EQ(platform::ax().copyAttribute(element("palette"), "AXWindowNumber", &v),
            AXStatus::AttributeUnsupported);
  EXPECT_EQ(platform::ax().copyAttribute(element("palette"), "AXPosition", &v),
            AXStatus::AttributeUnsupported);
  EXPECT_EQ(platform::ax().copyAttribute(app, "AXParent", &v), AXStatus::AttributeUnsupported);
  Pid pid = 0;
  ASSERT_EQ(platform::ax().pidOf(element("undo"), &pid), AXStatus::Success);
  EXPECT_EQ(pid, 40);
}

}  // namespace
}  // namespace tamsel::sim
