/*
 * Checks that the front returns to the user's app after work on another app has taken it, in the
 * virtual time of a simulated desktop. The tests begin with the terminal in front and act on the
 * editor, either by sending requests through the frame or by calling keepingUserFront, inFront and
 * activate directly. They then compare the front fields of the reply with the front the desktop
 * reports. Tables load the scene again for each row, so a front moved by one row does not reach
 * the next.
 */
#include "main/input/front_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "main/frame/failure.h"

#include "tests/input/acting_scene.h"

namespace tamsel::input {
namespace {

using namespace tamsel::testing;
using Kind = sim::InputRecord::Kind;

// Copies only the keys that are present, so an absent "restored" stays distinct from a false one.
// With none present the result is an empty object, not null, and the tables rely on that
// difference.
Json frontFields(const Json& reply) {
  Json out = Json::object();
  for (const char* key : {"frontTaken", "restored", "previousFront"})
    if (reply.contains(key)) out[key] = reply[key];
  return out;
}

class FrontAppTest : public ActingTest {};

TEST_F(FrontAppTest, BackgroundCommandsGiveTheFrontBack) {
  struct Case {
    const char* what;
    const char* cmd;
    const char* node;
    Json extra;
    std::function<void(sim::Desktop&)> during;  ///< right before the request
    Json fields;
    platform::Pid frontAfter;
  };
  // "share" activates the editor 0.02 s after the press. The default watch sees this and gives the
  // front back; a watch of 10 ms has ended by then, so the editor stays in front and the reply
  // says nothing. "more" moves the focus into its menu, so the front is left there and
  // previousFront names app 400.
  const Case cases[] = {
      {"never takes the front", "press", "save", {}, nullptr, Json::object(), kTerminal},
      {"takes it and gives it back",
       "press",
       "share",
       {},
       nullptr,
       {{"frontTaken", true}, {"restored", true}},
       kTerminal},
      {"opens a menu: the front stays",
       "press",
       "more",
       {},
       nullptr,
       {{"frontTaken", true}, {"previousFront", kTerminal}},
       kEditor},
      {"watch switched off", "press", "share", {{"frontWatchMs", 0}}, nullptr, Json::object(), kEditor},
      {"takes it after the watch",
       "press",
       "share",
       {{"frontWatchMs", 10}},
       nullptr,
       Json::object(),
       kEditor},
      {"activate runs without the wrapper",
       "press",
       "share",
       {{"activate", true}},
       nullptr,
       Json::object(),
       kEditor},
      {"the target is in front already",
       "press",
       "share",
       {},
       [](sim::Desktop& d) { d.setFront(kEditor); },
       Json::object(),
       kEditor},
      {"the user's app quit meanwhile",
       "press",
       "save",
       {},
       [](sim::Desktop& d) {
         // With the terminal gone there is nobody to give the front back to, so the reply names
         // the previous app and has no "restored".
         d.node("save")->onAction.emplace("AXPress",
                                          sim::after(0, {sim::activate(kEditor), sim::quit(kTerminal)}));
       },
       {{"frontTaken", true}, {"previousFront", kTerminal}},
       kEditor},
      {"a failing command still gives it back",
       "setText",
       "pin",
       {{"text", "1234"}},
       [](sim::Desktop& d) { d.schedule(0.05, {sim::activate(kEditor)}); },
       {{"frontTaken", true}, {"restored", true}},
       kTerminal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    Json request = onElement(c.cmd, c.node, c.extra);
    // Runs after onElement has observed the editor, so the element ids in the request come from
    // the desktop before this change, and scheduled effects are timed from here.
    if (c.during) c.during(desktop());
    Json reply = send(request);
    EXPECT_EQ(frontFields(reply), c.fields) << reply.dump();
    // Lets activations that come after the watch happen; only then is the front final.
    advance(0.2);
    EXPECT_EQ(front(), c.frontAfter);
  }
}

TEST_F(FrontAppTest, AFailureKeepsItsCodeAndClassWithTheFrontFields) {
  Json request = onElement("setText", "pin", {{"text", "1234"}});
  // The refused command does not take the front itself. This brings the editor forward while the
  // watch is still running, so there is something to restore.
  desktop().schedule(0.05, {sim::activate(kEditor)});
  Json reply = send(request);
  EXPECT_EQ(reply["error"], "SECURE_FIELD");
  EXPECT_EQ(reply["message"], "a password field: the user types it");
  EXPECT_EQ(reply["delivery"], "not_delivered");
  EXPECT_EQ(reply["restored"], true);
}

TEST_F(FrontAppTest, TheWatchWinsOverTheBodyAndOtherErrorsPassBare) {
  desktop().schedule(0.05, {sim::activate(kEditor)});
  // The body's own "restored" is false and the watch's true replaces it, while "action" is kept.
  // The activation at 0.05 s falls within the 100 ms watch.
  Json reply = keepingUserFront(kEditor, 100, [] {
    return Json{{"restored", false}, {"action", "AXPress"}};
  });
  EXPECT_EQ(reply, (Json{{"action", "AXPress"}, {"frontTaken", true}, {"restored", true}}));

  desktop().schedule(0.05, {sim::activate(kEditor)});
  EXPECT_THROW(keepingUserFront(kEditor, 100, []() -> Json { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // The reply is lost, but the user's front comes back all the same.
  advance(0.1);
  EXPECT_EQ(front(), kTerminal);
}

TEST_F(FrontAppTest, ARequestRefusedBeforeItActsLeavesTheFrontAlone) {
  struct Case {
    const char* what;
    Json request;
    const char* error;
  };
  // The terminal's window spans x 700 to 1100 and y 0 to 400, so (800, 100) hits it, and (650,
  // 500) is outside both windows. The point (30, 140) lies on the Save button, which leaves the
  // dead token as the only reason for that refusal.
  const Case cases[] = {
      {"a click over the user's window", {{"cmd", "click"}, {"x", 800}, {"y", 100}}, "POINT_OUTSIDE_APP"},
      {"a click over nothing", {{"cmd", "click"}, {"x", 650}, {"y", 500}}, "POINT_OUTSIDE_APP"},
      {"a scroll over the user's window", {{"cmd", "scroll"}, {"x", 800}, {"y", 100}}, "POINT_OUTSIDE_APP"},
      {"a click with a dead token",
       {{"cmd", "click"}, {"x", 30}, {"y", 140}, {"targetToken", "NO-SUCH-TOKEN"}},
       "TARGET_CHANGED"},
      {"an unknown key", {{"cmd", "key"}, {"keys", {"ctrl", "hyper"}}, {"activate", true}}, "KEY_UNKNOWN"},
      {"modifiers alone", {{"cmd", "key"}, {"keys", {"ctrl"}}, {"activate", true}}, "KEY_MISSING"},
      {"typing with a dead token",
       {{"cmd", "type"}, {"text", "x"}, {"activate", true}, {"targetToken", "NO-SUCH-TOKEN"}},
       "TARGET_CHANGED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    Json request = c.request;
    request["pid"] = kEditor;
    request["restoreFront"] = true;
    Json reply = send(request);
    EXPECT_EQ(reply["error"], c.error) << reply.dump();
    EXPECT_EQ(reply["delivery"], "not_delivered");
    // The final front alone could not tell an untouched front from one that was taken and given
    // back; the empty list of activations can.
    EXPECT_TRUE(events(Kind::Activate).empty()) << reply.dump();
    EXPECT_TRUE(performed().empty());
    EXPECT_EQ(front(), kTerminal);
  }
}

TEST_F(FrontAppTest, AnyFailureAfterActivatingGivesTheFrontBackOrSaysWhoHadIt) {
  struct Case {
    const char* what;
    bool restore;
    std::function<Json()> body;
    Json fields;  ///< front fields of the failure reply; null for an error that is no Failure
  };
  const Case cases[] = {
      {"a failure, restoring", true, []() -> Json { throw fail("EVENT_FAILED"); }, {{"restored", true}}},
      {"a failure, not restoring",
       false,
       []() -> Json { throw fail("EVENT_FAILED"); },
       {{"previousFront", kTerminal}}},
      {"another error, restoring", true, []() -> Json { throw std::runtime_error("boom"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    try {
      inFront(kEditor, std::nullopt, c.restore, true, c.body);
      // Reached only if inFront swallowed the error, which it must pass on in each row.
      ADD_FAILURE() << "the body's error did not pass through";
    } catch (const Failure& failure) {
      EXPECT_EQ(frontFields(failure.extra), c.fields);
    } catch (const std::runtime_error&) {
      // Null fields mark the row whose error is no Failure, so a Failure row that ended up here
      // would not pass.
      EXPECT_TRUE(c.fields.is_null());
    }
    // Without restoring, the editor keeps the front, and previousFront lets the caller give it
    // back later.
    EXPECT_EQ(front(), c.restore ? kTerminal : kEditor);
  }
}

TEST_F(FrontAppTest, RaisingWaitsForTheFrontNotAFixedPause) {
  // The desktop hands the front over at once: nothing is left to wait for.
  const double start = desktop().now();
  activate(kEditor, std::nullopt);
  EXPECT_EQ(front(), kEditor);
  EXPECT_LT(desktop().now() - start, 0.05);

  // A desktop that never answers is waited for as long as a raise may take, no longer.
  load(actingScene());
  // Makes the simulated desktop refuse the activation, so the wait runs to its limit of about 0.25
  // s.
  desktop().app(kEditor)->policy = platform::ActivationPolicy::Prohibited;
  const double refused = desktop().now();
  activate(kEditor, std::nullopt);
  EXPECT_EQ(front(), kTerminal);
  EXPECT_NEAR(desktop().now() - refused, 0.25, 0.05);
}

TEST_F(FrontAppTest, AnHourLongWatchIsCutToTenSeconds) {
  Json request = onElement("press", "save", {{"frontWatchMs", 3600000}});
  // Taken after onElement, so the time of the observation is not counted. An uncut watch would
  // last 3600 s; the bound allows the ten seconds and half a second for the rest.
  const double start = desktop().now();
  EXPECT_EQ(send(request)["ok"], true);
  EXPECT_LT(desktop().now() - start, 10.5);  // virtual seconds: the watch ended
}

TEST_F(FrontAppTest, GivingTheFrontBackOnlyWhileTheTargetHoldsIt) {
  desktop().setFront(kEditor);
  // The editor is in front but "from" names the terminal, so nothing moves. That is an ordinary
  // answer with "ok" true, not a failure.
  EXPECT_EQ(send({{"cmd", "restoreFront"}, {"pid", kTerminal}, {"from", kTerminal}}),
            (Json{{"id", 1}, {"ok", true}, {"restored", false}}));
  EXPECT_EQ(send({{"cmd", "restoreFront"}, {"pid", kTerminal}, {"from", 999}})["restored"], false);
  EXPECT_EQ(front(), kEditor);
  EXPECT_EQ(send({{"cmd", "restoreFront"}, {"pid", kTerminal}, {"from", kEditor}})["restored"], true);
  EXPECT_EQ(front(), kTerminal);
  ASSERT_FALSE(events(Kind::Activate).empty());
  EXPECT_EQ(events(Kind::Activate).back().pid, kTerminal);
}

TEST_F(FrontAppTest, ActivateBringsTheAppAndItsWindowForward) {
  Json reply = send({{"cmd", "activate"}, {"pid", kEditor}, {"windowTitle", "Notes"}});
  EXPECT_EQ(reply, (Json{{"id", 1}, {"ok", true}}));
  EXPECT_EQ(front(), kEditor);
  // The title picks the window to raise, and the raise is the only action the editor receives.
  EXPECT_EQ(performed(), (std::vector<std::string>{"doc:AXRaise"}));

  Json gone = send({{"cmd", "activate"}, {"pid", 999}});
  // Comparing the whole reply also shows that this failure carries no delivery class.
  EXPECT_EQ(gone, (Json{{"id", 1}, {"ok", false}, {"error", "APP_GONE"}, {"message", ""}}));
}

// The 7 is the scene's idleSeconds; asking for the time does not itself count as input.
TEST_F(FrontAppTest, IdleIsTheTimeSinceTheLastInput) { EXPECT_EQ(send({{"cmd", "idle"}})["seconds"], 7.0); }

}  // namespace
}  // namespace tamsel::input
