#include "main/input/front_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "tests/input/acting_scene.h"

namespace tamsel::input {
namespace {

using namespace tamsel::testing;
using Kind = sim::InputRecord::Kind;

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
    if (c.during) c.during(desktop());
    Json reply = send(request);
    EXPECT_EQ(frontFields(reply), c.fields) << reply.dump();
    advance(0.2);
    EXPECT_EQ(front(), c.frontAfter);
  }
}

TEST_F(FrontAppTest, AFailureKeepsItsCodeAndClassWithTheFrontFields) {
  Json request = onElement("setText", "pin", {{"text", "1234"}});
  desktop().schedule(0.05, {sim::activate(kEditor)});
  Json reply = send(request);
  EXPECT_EQ(reply["error"], "SECURE_FIELD");
  EXPECT_EQ(reply["message"], "a password field: the user types it");
  EXPECT_EQ(reply["delivery"], "not_delivered");
  EXPECT_EQ(reply["restored"], true);
}

TEST_F(FrontAppTest, TheWatchWinsOverTheBodyAndOtherErrorsPassBare) {
  desktop().schedule(0.05, {sim::activate(kEditor)});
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

TEST_F(FrontAppTest, AnHourLongWatchIsCutToTenSeconds) {
  Json request = onElement("press", "save", {{"frontWatchMs", 3600000}});
  const double start = desktop().now();
  EXPECT_EQ(send(request)["ok"], true);
  EXPECT_LT(desktop().now() - start, 10.5);  // virtual seconds: the watch ended
}

TEST_F(FrontAppTest, GivingTheFrontBackOnlyWhileTheTargetHoldsIt) {
  desktop().setFront(kEditor);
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
  EXPECT_EQ(performed(), (std::vector<std::string>{"doc:AXRaise"}));

  Json gone = send({{"cmd", "activate"}, {"pid", 999}});
  EXPECT_EQ(gone, (Json{{"id", 1}, {"ok", false}, {"error", "APP_GONE"}, {"message", ""}}));
}

TEST_F(FrontAppTest, IdleIsTheTimeSinceTheLastInput) { EXPECT_EQ(send({{"cmd", "idle"}})["seconds"], 7.0); }

}  // namespace
}  // namespace tamsel::input
