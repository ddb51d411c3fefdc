/*
 * Sends click and scroll requests to a simulated desktop and compares each JSON reply with the
 * input records the desktop logged, so that what a reply claims is checked against what was really
 * sent. A request goes out through send(), the records come back through events() and performed(),
 * and the pointer and the front application are read afterwards to see what was put back. The
 * tables of cases reload the scene before each request, because the log, the pointer and the front
 * application are shared state that would otherwise carry over.
 */
#include "main/input/pointer_events.h"

#include <gtest/gtest.h>

#include "tests/input/acting_scene.h"

namespace tamsel::input {
namespace {

using namespace tamsel::testing;
using platform::MouseButton;
using platform::MouseEventType;
using platform::Point;
using Kind = sim::InputRecord::Kind;

// A click here has the effect "save", which tells the tests that the button was reached.
constexpr Point kSave{50, 145};
// The place where the pointer must be again once a click or scroll is over.
constexpr Point kUserPointer{900, 300};

class PointerEventsTest : public ActingTest {
 protected:
  // The extra fields are merged last, so they replace a default of the same name, and a whole
  // binding token can be passed as they are.
  Json click(Point at, Json extra = Json::object()) {
    Json r{{"cmd", "click"}, {"pid", kEditor}, {"x", at.x}, {"y", at.y}};
    r.update(extra);
    return send(r);
  }
  // Leaves out the moves, so one single click gives two entries, a down and an up. An empty result
  // means that no button was touched, not that the pointer stayed still.
  std::vector<sim::InputRecord> buttons() {
    std::vector<sim::InputRecord> out;
    for (const sim::InputRecord& r : events(Kind::Mouse))
      if (r.mouse.type != MouseEventType::Moved) out.push_back(r);
    return out;
  }
};

TEST_F(PointerEventsTest, AClickPressesWhatIsUnderThePointAndPutsThePointerBack) {
  Json reply = click(kSave);
  EXPECT_EQ(reply,
            (Json{{"id", 1}, {"ok", true}, {"x", 50.0}, {"y", 145.0}, {"delivery", "delivered_unverified"}}));
  ASSERT_EQ(events(Kind::Activate).size(), 1u);
  EXPECT_EQ(events(Kind::Activate)[0].pid, kEditor);
  EXPECT_EQ(performed(), (std::vector<std::string>{"doc:AXRaise"}));
  std::vector<sim::InputRecord> mouse = events(Kind::Mouse);
  // A move, a down and an up. All three lie at the clicked point, so putting the pointer back must
  // not show up as a further mouse record. The effect belongs to the last one, the release.
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[0].mouse.type, MouseEventType::Moved);
  EXPECT_EQ(mouse[2].effect, "save");
  for (const sim::InputRecord& m : mouse) EXPECT_EQ(m.location, kSave);
  EXPECT_EQ(desktop().pointer(), kUserPointer);
  EXPECT_EQ(front(), kEditor);  // "restoreFront" is off by default
}

TEST_F(PointerEventsTest, CountAndButton) {
  struct Case {
    Json extra;
    MouseButton button;
    std::vector<int64_t> clickStates;
  };
  // The count is held between 1 and 3: 0 and -4 click once, 7 clicks three times. The button name
  // must match exactly, so "Right" with a capital falls back to the left button, as "middle" does.
  const Case cases[] = {
      {{{"count", 0}}, MouseButton::Left, {1}},         {{{"count", -4}}, MouseButton::Left, {1}},
      {{{"count", 2}}, MouseButton::Left, {1, 2}},      {{{"count", 7}}, MouseButton::Left, {1, 2, 3}},
      {{{"button", "Right"}}, MouseButton::Left, {1}},  {{{"button", "middle"}}, MouseButton::Left, {1}},
      {{{"button", "right"}}, MouseButton::Right, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    load(actingScene());
    EXPECT_EQ(click(kSave, c.extra)["ok"], true);
    std::vector<int64_t> states;
    for (const sim::InputRecord& b : buttons()) {
      EXPECT_EQ(b.mouse.button, c.button);
      // Only the downs are collected. A count of 2 gives the states 1 and 2 from four button
      // records, and the size check below confirms that each press has its release.
      if (b.mouse.type == MouseEventType::Down) states.push_back(b.mouse.clickState);
    }
    EXPECT_EQ(states, c.clickStates);
    EXPECT_EQ(buttons().size(), 2 * c.clickStates.size());
  }
}

TEST_F(PointerEventsTest, TheFrontGoesBackOnlyWhenAskedAndNoMenuIsOpen) {
  struct Case {
    Point at;
    Json extra;
    Json fields;
    platform::Pid frontAfter;
  };
  // Asking is not enough: a right click and a click that opens a menu both leave the editor in
  // front, since giving the front back could close the menu.
  const Case cases[] = {
      {kSave, {{"restoreFront", true}}, {{"restored", true}}, kTerminal},
      {kSave, {{"restoreFront", true}, {"button", "right"}}, Json::object(), kEditor},
      {{230, 145}, {{"restoreFront", true}}, {{"previousFront", kTerminal}}, kEditor},  // opens a menu
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    load(actingScene());
    Json reply = click(c.at, c.extra);
    Json fields = Json::object();
    // Copies just the keys that are present, so the comparison fails on a missing field and on an
    // unexpected one alike.
    for (const char* key : {"restored", "previousFront", "frontTaken"})
      if (reply.contains(key)) fields[key] = reply[key];
    EXPECT_EQ(fields, c.fields) << reply.dump();
    EXPECT_EQ(front(), c.frontAfter);
  }
}

TEST_F(PointerEventsTest, PointsThatAreNotTheApplicationsGetNoButton) {
  struct Case {
    Point at;
    const char* message;
    const char* owner;
  };
  const Case cases[] = {
      {{800, 100}, "the point is over Terminal", "Terminal"},
      {{2000, 2000}, "nothing at the point", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Both commands must refuse the point with the same reply, in which "owner" is present even
    // when it is empty.
    for (const char* cmd : {"click", "scroll"}) {
      load(actingScene());
      Json reply = send({{"cmd", cmd}, {"pid", kEditor}, {"x", c.at.x}, {"y", c.at.y}});
      EXPECT_EQ(reply, (Json{{"id", 1},
                             {"ok", false},
                             {"error", "POINT_OUTSIDE_APP"},
                             {"message", c.message},
                             {"owner", c.owner},
                             {"delivery", "not_delivered"}}));
      EXPECT_TRUE(buttons().empty());
      EXPECT_TRUE(events(Kind::Scroll).empty());
    }
  }
  Json gone = send({{"cmd", "click"}, {"pid", 999}, {"x", 10}, {"y", 10}});
  EXPECT_EQ(gone["error"], "APP_GONE");
  EXPECT_EQ(gone["delivery"], "not_delivered");
}

TEST_F(PointerEventsTest, ABoundClickLandsOnlyOnTheBoundControl) {
  Json token = bind("save");
  Json request = token;
  request.update(Json{{"restoreFront", true}});
  EXPECT_EQ(click(kSave, request)["ok"], true);
  // Raised by the activation and again as the bound window; the click pressed the button.
  EXPECT_EQ(performed(), (std::vector<std::string>{"doc:AXRaise", "doc:AXRaise"}));
  ASSERT_FALSE(buttons().empty());
  EXPECT_EQ(buttons().back().effect, "save");

  Json again = bind("save");
  // Without this, the buttons of the first click would still be counted below. That click asked
  // for the front to go back, so Terminal is in front again and the refusal names it as
  // "previousFront".
  desktop().clearLogs();
  Json reply = click({30, 110}, again);  // over the check box
  EXPECT_EQ(reply, (Json{{"id", 1},
                         {"ok", false},
                         {"error", "TARGET_CHANGED"},
                         {"message", ""},
                         {"delivery", "not_delivered"},
                         {"previousFront", kTerminal}}));
  EXPECT_TRUE(buttons().empty());
  // Still 0: the check box under the point was not toggled by the refused click.
  EXPECT_EQ(desktop().attribute("wrap", "AXValue"), platform::Value(int64_t{0}));
}

TEST_F(PointerEventsTest, AScrollTurnsTheWheelAtThePoint) {
  Json reply =
      send({{"cmd", "scroll"}, {"pid", kEditor}, {"x", 100}, {"y", 250}, {"targetToken", "ignored"}});
  EXPECT_EQ(reply, (Json{{"id", 1}, {"ok", true}, {"delivery", "delivered_unverified"}}));
  ASSERT_EQ(events(Kind::Scroll).size(), 1u);
  // Without a "dy" the wheel turns by -3. The "targetToken" in the request changes nothing for a
  // scroll.
  EXPECT_EQ(events(Kind::Scroll)[0].lines, -3);
  EXPECT_EQ(events(Kind::Scroll)[0].location, (Point{100, 250}));
  EXPECT_EQ(events(Kind::Scroll)[0].effect, "list");
  EXPECT_EQ(desktop().pointer(), kUserPointer);

  load(actingScene());
  // A scroll past what one turn sends is cut, and the reply says how far it went.
  EXPECT_EQ(send({{"cmd", "scroll"}, {"pid", kEditor}, {"x", 100}, {"y", 250}, {"dy", 1000000000000LL}}),
            (Json{{"id", 1}, {"ok", true}, {"dy", 1000}, {"clamped", true}, {"delivery", "delivered_unverified"}}));
  // The request is beyond 32 bits. Narrowed before being limited, 1000000000000 would become
  // -727379968 and scroll the other way, so the limit has to be applied to the wide number.
  EXPECT_EQ(events(Kind::Scroll)[0].lines, 1000);
}

TEST_F(PointerEventsTest, AButtonThatCannotBeMadeIsUncertain) {
  desktop().eventsLeft = 2;  // the move and the first button-down
  Json reply = click(kSave);
  // The release is the event that cannot be made. The button is already down by then, so the reply
  // may not claim that nothing was delivered.
  EXPECT_EQ(reply["error"], "EVENT_FAILED");
  EXPECT_EQ(reply["delivery"], "uncertain");
}

}  // namespace
}  // namespace tamsel::input
