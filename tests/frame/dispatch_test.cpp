/*
 * Checks how handle routes a request to its command and what it throws when it cannot. Tests that
 * depend on the desktop load a simulated scene first and then compare the returned JSON or the
 * caught Failure. The last test compares the command sets with each other and needs no scene.
 */
#include "main/frame/dispatch.h"

#include <gtest/gtest.h>

#include "main/frame/failure.h"
#include "tests/support/sim_fixture.h"

namespace tamsel {
namespace {

class DispatchTest : public testing::SimTest {};

// Returns the Failure that handle throws. If it throws none, the test is marked failed and an
// empty Failure comes back, so the caller's checks still run.
Failure failureOf(const Json& request) {
  try {
    handle(request);
  } catch (const Failure& f) {
    return f;
  }
  ADD_FAILURE() << "no failure for " << request.dump();
  return {};
}

TEST_F(DispatchTest, UnknownCommandsNameThemselves) {
  struct Case {
    Json request;
    std::string message;
  };
  // Names are matched exactly, so a capital or a trailing blank makes them unknown. A missing or
  // non-string cmd is reported with an empty message.
  for (const auto& c :
       {Case{{{"cmd", "Observe"}}, "Observe"}, Case{{{"cmd", "hello"}}, "hello"}, Case{Json::object(), ""},
        Case{{{"cmd", 5}}, ""}, Case{{{"cmd", "permissions "}}, "permissions "}}) {
    Failure f = failureOf(c.request);
    EXPECT_EQ(f.code, "UNKNOWN_COMMAND");
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.extra, Json::object());
  }
}

TEST_F(DispatchTest, PermissionsReportWithoutAsking) {
  for (bool trusted : {false, true}) {
    sim::Scene scene;
    scene.trusted = trusted;
    // Set opposite to trusted, so that mixing up the two permissions would show in both rounds.
    scene.captureAllowed = !trusted;
    load(scene);
    EXPECT_EQ(handle({{"cmd", "permissions"}, {"id", 1}}),
              Json({{"accessibility", trusted}, {"screenRecording", !trusted}}));
  }
}

TEST_F(DispatchTest, RequestPermission) {
  sim::Scene scene;
  scene.trusted = true;
  scene.captureAllowed = false;
  load(scene);
  EXPECT_EQ(handle({{"cmd", "requestPermission"}, {"kind", "accessibility"}}),
            Json({{"kind", "accessibility"}, {"granted", true}}));
  EXPECT_EQ(handle({{"cmd", "requestPermission"}, {"kind", "screenRecording"}}),
            Json({{"kind", "screenRecording"}, {"granted", false}}));
  for (const auto& kind : {Json("camera"), Json(5), Json()}) {
    Json req = {{"cmd", "requestPermission"}};
    // Null stands for a request without the field, which should fail just as a wrong type does.
    if (!kind.is_null()) req["kind"] = kind;
    Failure f = failureOf(req);
    EXPECT_EQ(f.code, "UNKNOWN_PERMISSION");
    EXPECT_EQ(f.message, kind.is_string() ? kind.get<std::string>() : "");
  }
}

TEST_F(DispatchTest, IdentityCommandIsTheIdentityMap) {
  sim::Scene scene;
  scene.ownPid = 321;
  load(scene);
  Json r = handle({{"cmd", "identity"}});
  EXPECT_EQ(r["pid"], 321);
  EXPECT_FALSE(r.contains("ok"));
}

TEST(CommandTableTest, BackgroundCommandsAreMutating) {
  // The set is spelled out in full, so adding a background command means changing this list too.
  EXPECT_EQ(BACKGROUND_COMMANDS,
            (std::set<std::string>{"press", "semantic", "setText", "scrollElement", "type", "key"}));
  for (const auto& cmd : BACKGROUND_COMMANDS) EXPECT_TRUE(MUTATING_COMMANDS.count(cmd)) << cmd;
}

}  // namespace
}  // namespace tamsel
