/*
 * Posts keyboard, mouse and scroll events to a simulated desktop and checks what they do to its
 * accessibility tree. The fixture loads a small form before each test; events go in through
 * platform::input(), and results are read back from node attributes and from the desktop's event
 * log. A log record's effect names the node that was acted on, or is empty when nothing was. The
 * clock is virtual, so idle times are compared without real waiting.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using platform::KeyEvent;
using platform::MouseButton;
using platform::MouseEvent;
using platform::MouseEventType;

// The tests depend on this geometry: "row" is pressable and encloses both a plain caption and the
// pressable "ok", while "area" holds a line to scroll and a bar that stays put. The field "name"
// has the focus at the start, so typing reaches it without a click first.
Scene formScene() {
  Scene s;
  AppSpec form(50, "Form");
  form.window(
      NodeSpec("AXWindow")
          .named("w")
          .at(0, 0, 400, 400)
          .number(5)
          .child(NodeSpec("AXTextField").named("name").value("Jo").at(10, 10, 200, 24).canSet("AXValue"))
          .child(NodeSpec("AXTextField").sub("AXSecureTextField").named("pin").at(10, 40, 200, 24))
          .child(NodeSpec("AXGroup")
                     .named("row")
                     .at(10, 80, 300, 40)
                     .action("AXPress")
                     .child(NodeSpec("AXStaticText").named("caption").value("Tap").at(20, 85, 60, 20))
                     .child(NodeSpec("AXButton")
                                .named("ok")
                                .title("OK")
                                .at(200, 85, 80, 30)
                                .on("AXPress", after(0, {setAttr("caption", "AXValue", "Pressed")}))))
          .child(NodeSpec("AXScrollArea")
                     .named("area")
                     .at(10, 200, 300, 100)
                     .child(NodeSpec("AXStaticText").named("line").at(10, 210, 100, 20))
                     .child(NodeSpec("AXScrollBar").named("bar").at(300, 200, 10, 100))));
  form.focused("name");
  s.app(form);
  s.front = 50;
  s.idleSeconds = 12;
  return s;
}

class InputTest : public testing::SimTest {
 protected:
  void SetUp() override { load(formScene()); }
  // Posts two log records per call, key down and then key up, however long the text is. Tests that
  // index into the event log rely on that.
  void type(const std::u16string& text, Pid pid = 50) {
    KeyEvent down;
    down.unicode = text;
    platform::input().postKeyboardEvent(pid, down);
    KeyEvent up = down;
    up.down = false;
    platform::input().postKeyboardEvent(pid, up);
  }
  // Down and up share one location, which is what makes the pair a click; the press is recorded on
  // the second event.
  void click(double x, double y, MouseButton button = MouseButton::Left) {
    for (auto type : {MouseEventType::Down, MouseEventType::Up}) {
      MouseEvent e;
      e.type = type;
      e.button = button;
      e.location = {x, y};
      platform::input().postMouseEvent(e);
    }
  }
};

TEST_F(InputTest, TypedTextLandsInTheFocusedField) {
  type(u"e");
  type(u"ß😀");
  EXPECT_EQ(desktop().attribute("name", "AXValue"), Value("Joeß😀"));
  KeyEvent del;
  // One press removes the whole emoji, although it takes two UTF-16 units.
  del.keyCode = 51;
  platform::input().postKeyboardEvent(50, del);
  EXPECT_EQ(desktop().attribute("name", "AXValue"), Value("Joeß"));
  // A shortcut types nothing.
  KeyEvent cmdA;
  cmdA.unicode = u"a";
  cmdA.flags = platform::kFlagCommand;
  platform::input().postKeyboardEvent(50, cmdA);
  EXPECT_EQ(desktop().attribute("name", "AXValue"), Value("Joeß"));

  desktop().focusNode(*desktop().find("pin"));
  type(u"1234");
  EXPECT_EQ(desktop().attribute("pin", "AXValue"), Value("1234"));

  const auto& log = desktop().events();
  // Three type() calls give six records, and the delete and the shortcut were posted as key down
  // alone, which makes eight. The shortcut is therefore log[5].
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0].kind, InputRecord::Kind::Key);
  EXPECT_EQ(log[0].pid, 50);
  EXPECT_EQ(log[0].key.unicode, u"e");
  EXPECT_EQ(log[0].effect, "name");
  EXPECT_EQ(log[1].effect, "");  // key up
  EXPECT_EQ(log[5].effect, "");  // the shortcut
}

TEST_F(InputTest, TextGoesWhereTheSelectionIs) {
  // Location 1, length 1. Typing replaces that letter, so "J" + "ane" gives "Jane" and leaves an
  // empty selection at 4.
  desktop().setAttribute("name", "AXSelectedTextRange", platform::Range{1, 1});  // the "o" of "Jo"
  type(u"ane");
  EXPECT_EQ(desktop().attribute("name", "AXValue"), Value("Jane"));
  EXPECT_EQ(desktop().attribute("name", "AXSelectedTextRange"), Value(platform::Range{4, 0}));

  // Inserting through the selected text, as an accessibility client does.
  Node* field = desktop().node("name");
  // The scene made just AXValue settable on this field, so the attribute is added before the write
  // through platform::ax().
  field->settable.insert("AXSelectedText");
  desktop().setAttribute("name", "AXSelectedTextRange", platform::Range{0, 0});
  ASSERT_EQ(platform::ax().setAttribute(element("name"), "AXSelectedText", Value("😀 ")), AXStatus::Success);
  EXPECT_EQ(desktop().attribute("name", "AXValue"), Value("😀 Jane"));
  EXPECT_EQ(desktop().attribute("name", "AXSelectedTextRange"),
            Value(platform::Range{3, 0}));  // UTF-16 units
  KeyEvent del;
  del.keyCode = 51;
  // The caret stands after the inserted text: the first press removes the space, the second the
  // emoji.
  platform::input().postKeyboardEvent(50, del);
  platform::input().postKeyboardEvent(50, del);
  EXPECT_EQ(desktop().attribute("name", "AXValue"), Value("Jane"));
}

TEST_F(InputTest, AClickPressesTheDeepestPressableElementUnderThePointer) {
  struct Case {
    double x, y;
    const char* pressed;
  };
  // The caption at (30, 90) has no AXPress of its own, so the press goes to the group around it.
  // At (210, 90) the button wins over that same group because it lies deeper.
  const Case cases[] = {
      {210, 90, "ok"},  // the button itself
      {30, 90, "row"},  // a caption inside a pressable group
      {350, 350, ""},   // window background
      {900, 900, ""},   // nothing at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressed);
    // Empties the log so that events()[1] below is the key-up half of this case's click, not of an
    // earlier one.
    desktop().clearLogs();
    click(c.x, c.y);
    ASSERT_EQ(desktop().events().size(), 2u);
    EXPECT_EQ(desktop().events()[1].effect, c.pressed);
    EXPECT_EQ(platform::input().pointerLocation(), (Point{c.x, c.y}));
  }
  // Set by the script on "ok" in the first case; pressing "row" later has no scripted effect that
  // would change it.
  EXPECT_EQ(desktop().attribute("caption", "AXValue"), Value("Pressed"));
}

TEST_F(InputTest, ADragAwayIsNoClick) {
  MouseEvent down;
  down.type = MouseEventType::Down;
  down.location = {210, 90};
  MouseEvent up = down;
  up.type = MouseEventType::Up;
  // The button went down over "ok" and comes up over the window background, so the script on "ok"
  // must not run.
  up.location = {350, 350};
  platform::input().postMouseEvent(down);
  platform::input().postMouseEvent(up);
  EXPECT_EQ(desktop().attribute("caption", "AXValue"), Value("Tap"));
}

TEST_F(InputTest, ClickingAFieldFocusesIt) {
  // Inside "pin" (x 10 to 210, y 40 to 64). The focus starts on "name", so the check below sees a
  // real change.
  click(20, 50);
  Value v;
  platform::ax().copyAttribute(platform::ax().applicationElement(50), "AXFocusedUIElement", &v);
  EXPECT_EQ(*v.asElement(), element("pin"));
}

TEST_F(InputTest, ScrollMovesTheContentOfTheAreaUnderThePointer) {
  // Three units move the line by 30 points, from y 210 to 180.
  platform::input().postScrollEvent({50, 250}, -3);
  EXPECT_EQ(desktop().attribute("line", "AXPosition"), Value(Point{10, 180}));
  EXPECT_EQ(desktop().attribute("bar", "AXPosition"), Value(Point{300, 200}));
  EXPECT_EQ(desktop().events().back().effect, "area");
  platform::input().postScrollEvent({50, 10}, -3);  // over no scroll area
  EXPECT_EQ(desktop().events().back().effect, "");
}

TEST_F(InputTest, IdleTimeCountsFromTheLastPostedEvent) {
  EXPECT_DOUBLE_EQ(platform::input().secondsSinceLastInput(), 12);
  advance(2);
  EXPECT_DOUBLE_EQ(platform::input().secondsSinceLastInput(), 14);
  type(u"x");
  advance(0.5);
  // Typing restarted the count from zero, so the earlier 14 seconds are gone.
  EXPECT_DOUBLE_EQ(platform::input().secondsSinceLastInput(), 0.5);
  platform::input().warpPointer({5, 5});
  advance(0.5);
  EXPECT_DOUBLE_EQ(platform::input().secondsSinceLastInput(), 1.0);  // a warp is not the user's input
  EXPECT_EQ(desktop().events().back().kind, InputRecord::Kind::Warp);
}

}  // namespace
}  // namespace tamsel::sim
