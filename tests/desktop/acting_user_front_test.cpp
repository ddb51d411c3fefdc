// The user works in mousepad while the agent acts on another application:
// after a press, a setText, a type and a key on the target in the
// background, the user's text is unchanged byte for byte and mousepad is in
// front again. Read back by pyatspi and xprop.
#include <gtest/gtest.h>

#include <cstdio>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

std::optional<std::string> probe(platform::Pid pid, const std::string& args) {
  auto out = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_probe.py " +
                           std::to_string(pid) + " " + args + " 2>/dev/null");
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

std::optional<std::string> activePid() {
  auto out = commandOutput(
      "w=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //'); xprop -id \"$w\" _NET_WM_PID | sed 's/.*= //'");
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

class ActingUserFrontTest : public LinuxPlatformFixture<> {
 protected:
  ActingUserFrontTest() : LinuxPlatformFixture({.pyatspi = true}) {}
};

TEST_F(ActingUserFrontTest, TheUsersTextAndFrontSurviveActingInTheBackground) {
  auto target = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(target);
  ASSERT_NE(target->waitForWindow(), 0u);
  auto user = DesktopApp::start("mousepad");
  ASSERT_TRUE(user);
  ASSERT_NE(user->waitForWindow(), 0u);
  ASSERT_TRUE(platform::workspace().activate(user->pid()));
  const std::string userPid = std::to_string(user->pid());
  ASSERT_TRUE(eventually([&] { return activePid() == userPid; }, 10));
  // Bytes a careless route would disturb: a trailing space, a tab, a line break, non-ASCII.
  const std::string userText = "the users own words \xC3\xBC\t\nsecond line ";
  ASSERT_TRUE(eventually([&] { return probe(user->pid(), "focus-entry") == "ok"; }, 30));
  ASSERT_EQ(probe(user->pid(), "set-entry 0 '" + Json(userText).dump() + "'"), "ok");
  const auto userView = [&] { return probe(user->pid(), "entry-text"); };
  const Json expectedUserText = Json(userText).dump();
  ASSERT_TRUE(eventually([&] { return userView() == expectedUserText; }, 10)) << userView().value_or("?");

  int id = 0;
  auto send = [&](Json request) {
    request["id"] = ++id;
    request["pid"] = target->pid();
    return answer(request, handle);
  };
  Json observation;
  std::optional<Json> box, field;
  ASSERT_TRUE(eventually(
      [&] {
        observation = send({{"cmd", "observe"}, {"maxElements", 2000}});
        box.reset(), field.reset();
        for (const auto& r : observation.value("elements", Json::array())) {
          if (!box && r.value("role", "") == "AXCheckBox" && r.contains("label")) box = r;
          if (!field && r.value("role", "") == "AXTextField" && !r.contains("secure")) field = r;
        }
        return box && field;
      },
      60));
  const Json obs = observation["observationId"];

  const Json requests[] = {
      {{"cmd", "press"}, {"element", (*box)["id"]}, {"observationId", obs}},
      {{"cmd", "setText"}, {"element", (*field)["id"]}, {"observationId", obs}, {"text", "agent text"}},
      {{"cmd", "type"}, {"text", " typed \xF0\x9F\x98\x80"}, {"insert", false}},
      {{"cmd", "type"}, {"text", " inserted"}, {"insert", true}},
      {{"cmd", "key"}, {"keys", {"ctrl", "a"}}},
      {{"cmd", "key"}, {"keys", {"return"}}},
  };
  for (const Json& request : requests) {
    SCOPED_TRACE(request.dump());
    Json reply = send(request);
    // What each command did, for the ledger in docs/linux.md.
    std::printf("ledger: %s -> %s\n", request.dump().c_str(), reply.dump().c_str());
    if (reply["ok"] == true) {
      EXPECT_NE(reply["delivery"], "not_delivered") << reply.dump();
    } else {
      EXPECT_EQ(reply["delivery"], "not_delivered") << reply.dump();
    }
    if (reply.contains("frontTaken")) {
      EXPECT_EQ(reply["restored"], true) << reply.dump();
    }
    pauseSeconds(0.3);
    if (request["cmd"] == "setText") {
      // The agent's text went to the target, not the user: its entry holds it
      // (written without the focus, so the keys after it go elsewhere).
      auto texts = probe(target->pid(), "all-texts");
      EXPECT_NE(texts.value_or("").find("agent text"), std::string::npos) << texts.value_or("?");
    }
    EXPECT_EQ(userView(), expectedUserText) << reply.dump();
    EXPECT_EQ(activePid(), userPid) << reply.dump();
  }
}

}  // namespace
}  // namespace tamsel::desktoptest
