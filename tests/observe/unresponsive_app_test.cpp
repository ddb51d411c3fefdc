// Commands against an application that stops answering or has gone: each
// costs about one read slice however many reads it makes, and says that its
// answer is incomplete or failed rather than report an empty success.
#include <gtest/gtest.h>

#include "main/binding/find_text.h"
#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel {
namespace {

using sim::AppSpec;
using sim::NodeSpec;

constexpr platform::Pid kPid = 700;

// The title holds the accented letter as one code point, the static text as "e" plus a combining
// accent, for the test of composed text. In both literals a space ends the hex escape; without it
// the "a" of "au" would be read as another hex digit. The 30 buttons make a walk need many reads,
// and the last ends at y 368, still inside the window.
sim::Scene editorScene() {
  NodeSpec window = NodeSpec("AXWindow").title("Caf\xC3\xA9 notes").at(0, 0, 600, 400).number(5);
  for (int i = 0; i < 30; ++i)
    window.child(NodeSpec("AXButton")
                     .title("Button " + std::to_string(i))
                     .at(10, 10 + 12 * i, 80, 10)
                     .action("AXPress"));
  window.child(
      NodeSpec("AXStaticText").named("combining").value("Cafe\xCC\x81 au lait").at(200, 10, 100, 20));
  window.child(NodeSpec("AXTextField").named("field").value("draft").canSet("AXValue").at(200, 40, 100, 20));
  window.child(NodeSpec("AXCheckBox").named("box").title("Box").value(0).action("AXPress").at(200, 70, 100, 20));
  sim::Scene scene;
  scene.app(AppSpec(kPid, "Editor").window(window));
  return scene;
}

class UnresponsiveAppTest : public testing::SimTest {
 protected:
  void SetUp() override { load(editorScene()); }
  // The reply as the helper would send it, and the virtual seconds it took.
  std::pair<Json, double> run(Json request) {
    // Overwrites any pid in the request, so that each command goes to the application under test.
    request["pid"] = kPid;
    double start = platform::clock().uptime();
    Json reply = answer(request, handle);
    return {reply, platform::clock().uptime() - start};
  }
};

TEST_F(UnresponsiveAppTest, StoppedAppCostsOneReadSliceAndIsNotReportedAsEmpty) {
  // Runs while the application still answers, because elementTarget below needs a valid
  // observation number and element id.
  auto [observed, t0] = run({{"cmd", "observe"}});
  ASSERT_EQ(observed["ok"], true) << observed.dump();
  desktop().setHung(kPid, true);
  struct Case {
    const char* name;
    Json request;
    std::function<void(const Json&)> check;
  };
  // The expected answers differ by command. A find may succeed if it admits to being incomplete,
  // an observe has no window to show and fails, and the two target commands must not hand out a
  // token. The point 20, 15 lies on "Button 0", so a token would be expected there if the
  // application answered.
  const Case cases[] = {
      {"find",
       {{"cmd", "find"}, {"text", "Button"}},
       [](const Json& r) {
         EXPECT_EQ(r["ok"], true);
         EXPECT_EQ(r["complete"], false);
       }},
      {"observe",
       {{"cmd", "observe"}},
       [](const Json& r) {
         EXPECT_EQ(r["error"], "WINDOW_NOT_FOUND");
         EXPECT_EQ(r["message"], "the application does not answer");
       }},
      {"elementTarget",
       {{"cmd", "elementTarget"}, {"element", 3}, {"observationId", observed["observationId"]}},
       [](const Json& r) { EXPECT_FALSE(r.value("ok", false) && r.contains("targetToken")) << r.dump(); }},
      {"target at a point",
       {{"cmd", "target"}, {"x", 20}, {"y", 15}},
       [](const Json& r) { EXPECT_FALSE(r.contains("targetToken")) << r.dump(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [reply, seconds] = run(c.request);
    c.check(reply);
    // One slice of 1.5 s, then the 50 ms floor for every later call; the 30
    // buttons alone would cost 45 s at a slice each.
    EXPECT_LE(seconds, 1.5 + 20 * 0.05) << reply.dump();
  }
  // Once it answers again, the next request is not held to the floor.
  desktop().setHung(kPid, false);
  auto [again, t1] = run({{"cmd", "observe"}});
  EXPECT_EQ(again["complete"], true) << again.dump();
}

// What the acting commands answer once the application stops answering:
// nothing is sent after the silence, and no reply blames the element.
TEST_F(UnresponsiveAppTest, ActingOnAStoppedAppSendsNothingAndSaysItDoesNotAnswer) {
  // The ids must be collected before the hang, since the acting commands below refer to elements
  // of this observation.
  auto [observed, t0] = run({{"cmd", "observe"}});
  ASSERT_EQ(observed["ok"], true) << observed.dump();
  // Gives the first element with the role, or null if there is none. Both returns have to yield
  // the same type, because the lambda's return type is deduced.
  auto idOf = [&](const std::string& role) {
    for (const auto& r : observed["elements"])
      if (r["role"] == role) return r["id"];
    return Json();
  };
  auto on = [&](const std::string& role, Json request) {
    request["element"] = idOf(role);
    request["observationId"] = observed["observationId"];
    return request;
  };
  // The whole reply is compared with this, so an extra key would fail the test too. Only "id" is
  // removed first, as it is left out here.
  const Json notSent{{"ok", false},
                     {"error", "STATE_UNKNOWN"},
                     {"message", "the application does not answer; nothing was changed"},
                     {"delivery", "not_delivered"}};
  struct Case {
    const char* name;
    Json request;
  };
  // The first three cases act on an element by id; "type" and "key" name no element, and they must
  // give the same answer.
  const Case cases[] = {
      {"press", on("AXButton", {{"cmd", "press"}})},
      {"setText", on("AXTextField", {{"cmd", "setText"}, {"text", "x"}})},
      {"semantic", on("AXCheckBox", {{"cmd", "semantic"}, {"verb", "toggle"}})},
      {"type", {{"cmd", "type"}, {"text", "x"}}},
      {"key", {{"cmd", "key"}, {"keys", {"ctrl", "a"}}}},
  };
  desktop().setHung(kPid, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the logs in each round ties the three empty checks below to this command alone.
    desktop().clearLogs();
    auto [reply, seconds] = run(c.request);
    reply.erase("id");
    EXPECT_EQ(reply, notSent);
    EXPECT_TRUE(desktop().actions().empty());
    EXPECT_TRUE(desktop().writes().empty());
    EXPECT_TRUE(desktop().events().empty());
    EXPECT_LE(seconds, 1.5 + 20 * 0.05) << reply.dump();
  }
  // Waiting for the interface to settle changes nothing, so its reply has no delivery state to
  // report and fails like an observe does.
  const Json settled = run({{"cmd", "settle"}}).first;
  EXPECT_EQ(settled["error"], "WINDOW_NOT_FOUND") << settled.dump();
  EXPECT_EQ(settled["message"], "the application does not answer");
}

TEST_F(UnresponsiveAppTest, VanishedAppIsNotAnEmptyCompleteObservation) {
  auto [observed, t0] = run({{"cmd", "observe"}});
  ASSERT_EQ(observed["complete"], true);
  // Every node of the window reports itself gone, as a killed application's would.
  sim::Scene gone = editorScene();
  NodeSpec window = NodeSpec("AXWindow")
                        .title("x")
                        .at(0, 0, 600, 400)
                        .number(5)
                        .readError("AXChildren", platform::AXStatus::InvalidUIElement);
  // Removes the old application first, so that only one with this pid is left in the scene.
  gone.apps.clear();
  gone.app(AppSpec(kPid, "Editor").window(window));
  load(gone);
  auto [reply, t1] = run({{"cmd", "observe"}});
  EXPECT_EQ(reply["complete"], false) << reply.dump();
  // The title "x" could match the search, but the count does not matter here: with unreadable
  // children the reply must not claim a full search.
  auto [found, t2] = run({{"cmd", "find"}, {"text", "x"}});
  EXPECT_EQ(found["complete"], false) << found.dump();
}

TEST_F(UnresponsiveAppTest, PointOutsideTheAppWithoutAWindowListIsAFailure) {
  // The point is far outside the 600 by 400 window. While the window list can be read, finding no
  // owner there is a real answer: success with pid 0. Without the list, "nobody is there" cannot
  // be told from "not known", so the same request must fail.
  const Json request = {{"cmd", "target"}, {"x", 5000}, {"y", 5000}};
  auto [nothing, t0] = run(request);
  EXPECT_EQ(nothing, (Json{{"id", nullptr}, {"ok", true}, {"pid", 0}, {"owner", ""}}));
  sim::Scene blind = editorScene();
  blind.windowListUnavailable = true;
  load(blind);
  auto [reply, t1] = run(request);
  EXPECT_EQ(reply["ok"], false) << reply.dump();
  EXPECT_EQ(reply["error"], "TARGET_UNVERIFIABLE");
  EXPECT_EQ(reply["message"], "the window server does not answer");
}

TEST_F(UnresponsiveAppTest, FindComparesComposedText) {
  struct Case {
    std::string text;
    int count;
  };
  // Either spelling of the accented word finds both the title and the static text, hence 2. "Cafe"
  // finds neither, since a plain "e" must not match the first half of an accented letter, while
  // "Caf" ends before that letter and matches both. A full search leaves out the "complete" key
  // instead of setting it to true.
  for (const Case& c : {Case{"Caf\xC3\xA9", 2}, Case{"Cafe\xCC\x81", 2}, Case{"Cafe", 0}, Case{"Caf", 2}}) {
    auto [reply, t] = run({{"cmd", "find"}, {"text", c.text}});
    EXPECT_EQ(reply["count"], c.count) << c.text;
    EXPECT_FALSE(reply.contains("complete")) << c.text;
  }
}

}  // namespace
}  // namespace tamsel
