// Scenes that change by themselves, driven over the protocol: the real
// helper binary on the simulated desktop, behind the test parent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

using nlohmann::json;

// Plays scenes whose content changes with time and checks what the helper's replies say before,
// during and after the change. Most requests go through serve, which starts a new parent and
// helper for each call, writes all requests at once and returns the replies in order. The requests
// of one call thus share one running scene, and a request that waits decides how far the scene has
// moved when the next one is handled. The small lookup functions search a reply's elements by
// their text.
std::string timelineScene(const std::string& name) {
  return std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes/timeline/" + name;
}

// The replies to `requests` (ids 1, 2, ...), the hello's left out.
std::vector<json> serve(const std::string& scene, std::vector<json> requests) {
  std::string input;
  for (size_t i = 0; i < requests.size(); ++i) {
    // Numbers the request by its position, from 1, and overwrites an id the caller may have set.
    requests[i]["id"] = static_cast<int>(i + 1);
    input += requests[i].dump() + "\n";
  }
  ProcessResult r =
      runProcess({{binary("tamsel-parent"), "--quiet", binary("tamsel-cu-sim"), "serve", scene}, {}, input});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<json> replies;
  for (size_t i = 1; i < r.lines().size(); ++i) replies.push_back(r.reply(i));
  EXPECT_EQ(replies.size(), requests.size()) << r.out << r.err;
  // The count check above does not stop the test, so missing replies are filled up with null and
  // surplus ones cut. Callers can then index one reply per request without leaving the vector.
  replies.resize(requests.size());
  return replies;
}

// The id of the first record with this label (or value); -1 when none.
int64_t idOf(const json& observation, const std::string& text) {
  // An absent key counts as empty text, so an element without a label is still compared by its
  // value. The whole text must be equal, including case.
  for (const json& e : observation["elements"])
    if (e.value("label", "") == text || e.value("value", "") == text) return e["id"];
  return -1;
}

// Zero is a valid element id, so only a negative result means that nothing was found.
bool hasText(const json& observation, const std::string& text) { return idOf(observation, text) >= 0; }

TEST(TimelineSceneTest, AnElementThatVanishesCannotBeBound) {
  // The settle waits past 0.1 s, when the button goes, without observing.
  auto replies = serve(timelineScene("vanishing_element.json"),
                       {{{"cmd", "observe"}, {"pid", 700}},
                        {{"cmd", "settle"}, {"pid", 700}, {"budgetMs", 1000}, {"intervalMs", 200}},
                        {{"cmd", "elementTarget"}, {"pid", 700}, {"element", 0}, {"observationId", 1}}});
  // The third request names element 0 of observation 1 in advance, so the rest proves something
  // only if the button really got that id.
  ASSERT_EQ(idOf(replies[0], "Undo send"), 0) << replies[0];
  EXPECT_EQ(replies[1]["settled"], true);
  EXPECT_EQ(replies[2]["bindingUnavailable"], "TARGET_UNVERIFIABLE") << replies[2];
  EXPECT_FALSE(replies[2].contains("targetToken"));
  EXPECT_EQ(replies[2]["element"]["role"], "");
}

TEST(TimelineSceneTest, UntilIsMetWhenTheTextArrivesAtOneAndAHalfSeconds) {
  struct Case {
    int timeoutMs;
    bool met;
  };
  // The text arrives at 1500 ms, so 1400 just misses it and 1600 just includes it. Each case calls
  // serve anew and so starts the scene from its beginning.
  for (Case c : {Case{1000, false}, Case{1400, false}, Case{1600, true}, Case{5000, true}}) {
    SCOPED_TRACE(c.timeoutMs);
    auto replies =
        serve(timelineScene("until_later.json"),
              {{{"cmd", "observe"},
                {"pid", 701},
                {"until", {{"text", "export FINISHED"}, {"timeoutMs", c.timeoutMs}, {"intervalMs", 100}}}}});
    EXPECT_EQ(replies[0]["untilMet"], c.met) << replies[0];
    // The search text differs from the label in case, so a met condition also shows that "until"
    // ignores case, which hasText does not.
    EXPECT_EQ(hasText(replies[0], "Export finished"), c.met);
  }
}

TEST(TimelineSceneTest, WarmUpWaitsForContentThatArrivesAfterLaunch) {
  // Discarded warm-up observations use up ids too: three are thrown away as 1 to 3, the first
  // reply is number 4, and the second request, which warms up no more, gets 5.
  auto replies = serve(timelineScene("warm_up.json"),
                       {{{"cmd", "observe"}, {"pid", 702}}, {{"cmd", "observe"}, {"pid", 702}}});
  // Content lands at 1.2 s: observations at 0, 0.5 and 1.0 s show only the
  // menu bar and the close button; the one at 1.5 s is kept.
  EXPECT_EQ(replies[0]["observationId"], 4) << replies[0];
  EXPECT_TRUE(hasText(replies[0], "Page 1 of 3"));
  EXPECT_EQ(replies[0]["window"]["title"], "Report.pdf");
  EXPECT_EQ(replies[1]["observationId"], 5);  // warmed once only
}

TEST(TimelineSceneTest, AWindowStillGrowingSettlesOnceItStops) {
  // Both settles run in one session, so the second goes on from where the first gave up: 300 ms is
  // too short for the growing window, 2000 ms is enough.
  auto replies = serve(timelineScene("settling_window.json"),
                       {{{"cmd", "settle"}, {"pid", 703}, {"budgetMs", 300}, {"intervalMs", 150}},
                        {{"cmd", "settle"}, {"pid", 703}, {"budgetMs", 2000}, {"intervalMs", 150}},
                        {{"cmd", "observe"}, {"pid", 703}}});
  EXPECT_EQ(replies[0]["settled"], false) << replies[0];
  // Leaves 10 ms of slack below the budget of 300 ms; a helper that gave up early would fail here.
  EXPECT_GE(replies[0]["waitedMs"].get<int>(), 290);
  EXPECT_EQ(replies[1]["settled"], true) << replies[1];
  EXPECT_EQ(replies[2]["window"]["frame"], json({{"x", 100}, {"y", 100}, {"w", 400}, {"h", 400}}));
}

TEST(TimelineSceneTest, AHangThatStartsMidWalkLeavesTheObservationIncomplete) {
  auto replies =
      serve(timelineScene("hang_mid_walk.json"), {{{"cmd", "observe"}, {"pid", 704}, {"budgetMs", 1500}}});
  const json& r = replies[0];
  ASSERT_EQ(r["ok"], true) << r;
  // Running into the hang is no error: the reply stays ok, keeps what was read before it (A1),
  // lacks what comes later (A8) and reports itself as incomplete.
  EXPECT_EQ(r["complete"], false) << r;
  EXPECT_TRUE(hasText(r, "A1")) << r;
  EXPECT_FALSE(hasText(r, "A8")) << r;
}

TEST(TimelineSceneTest, ADialogThatPopsUpIsObservedAndListed) {
  // The observe in the middle does the waiting, so the two window lists show the state before and
  // after the dialog.
  auto replies =
      serve(timelineScene("dialog_appears.json"),
            {{{"cmd", "windows"}, {"pid", 705}},
             {{"cmd", "observe"}, {"pid", 705}, {"until", {{"role", "button"}, {"label", "don't save"}}}},
             {{"cmd", "windows"}, {"pid", 705}}});
  EXPECT_EQ(replies[0]["windows"].size(), 1u) << replies[0];
  EXPECT_EQ(replies[1]["untilMet"], true) << replies[1];
  EXPECT_EQ(replies[1]["window"]["title"], "Save changes?");
  EXPECT_EQ(replies[2]["windows"].size(), 2u) << replies[2];
  EXPECT_EQ(replies[2]["windows"][0]["windowId"], 13);  // the new window is in front
}

TEST(TimelineSceneTest, AnAppQuitsAndComesBackUnderANewPid) {
  // Serves as a delay: the text never appears, so the request uses up its 1200 ms while app 707
  // quits and returns as 709. It watches 708, which is listed both before and after.
  auto wait =
      json{{"cmd", "observe"}, {"pid", 708}, {"until", {{"text", "never shown"}, {"timeoutMs", 1200}}}};
  auto windows = [](int pid) { return json{{"cmd", "windows"}, {"pid", pid}}; };
  auto replies = serve(timelineScene("quit_and_relaunch.json"), {{{"cmd", "apps"}},
                                                                 windows(707),
                                                                 windows(1),
                                                                 wait,
                                                                 {{"cmd", "apps"}},
                                                                 windows(709),
                                                                 windows(1),
                                                                 windows(707)});
  // Keeps the order of the reply, so the comparisons below check the order of the apps as well.
  auto pids = [](const json& apps) {
    std::vector<int> out;
    for (const json& a : apps["apps"]) out.push_back(a["pid"]);
    return out;
  };
  auto numbers = [](const json& reply) {
    std::vector<int> out;
    for (const json& w : reply["windows"]) out.push_back(w["windowId"]);
    return out;
  };
  EXPECT_EQ(pids(replies[0]), (std::vector<int>{707, 708})) << replies[0];
  EXPECT_EQ(numbers(replies[1]), std::vector<int>{14}) << replies[1];
  // Pid 1 owns a window although the apps list does not name it; its window number also changes,
  // from 90 to 91, across the relaunch.
  EXPECT_EQ(numbers(replies[2]), std::vector<int>{90}) << replies[2];
  EXPECT_EQ(replies[3]["untilMet"], false);
  EXPECT_EQ(pids(replies[4]), (std::vector<int>{708, 709})) << replies[4];
  EXPECT_EQ(numbers(replies[5]), std::vector<int>{16}) << replies[5];
  EXPECT_EQ(numbers(replies[6]), std::vector<int>{91}) << replies[6];
  // The old pid has no windows left; its former window 14 is not carried over to 709, which has
  // 16.
  EXPECT_EQ(numbers(replies[7]), std::vector<int>{}) << replies[7];
}

// Text no UTF-8 can hold (a lone surrogate, given as UTF-16 code units):
// what the walk reads and the window list's titles are made well-formed, so
// one bad title does not lose the list.
TEST(IllFormedTextTest, ObserveAndWindowsMendIllFormedText) {
  const std::string scene = std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes/ill_formed_text.json";
  ProcessResult r = runProcess({{binary("tamsel-parent"), "--quiet", binary("tamsel-cu-sim"), "serve", scene},
                                {},
                                "{\"cmd\":\"observe\",\"id\":1,\"pid\":77}\n"
                                "{\"cmd\":\"windows\",\"id\":2,\"pid\":77}\n"
                                "{\"cmd\":\"find\",\"id\":3,\"pid\":77,\"text\":\"hi\"}\n"});
  // The first line answers the parent's hello, so reply(n) belongs to the request with id n.
  ASSERT_EQ(r.lines().size(), 4u) << r.out;
  const json observed = r.reply(1);
  // U+FFFD in UTF-8. A lone surrogate takes three bytes in UTF-8's pattern, none of them valid,
  // and one mark for each byte gives the three expected below.
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(observed["window"]["title"], "B" + replacement + replacement + replacement);
  EXPECT_EQ(observed["elements"][0]["value"], "hi" + replacement + replacement + replacement);
  EXPECT_EQ(observed["elements"][1]["label"], "OK");
  EXPECT_EQ(r.reply(2)["windows"][0]["title"], "B" + replacement + replacement + replacement) << r.lines()[2];
  EXPECT_EQ(r.reply(3)["id"], 3);
  // The search still finds the mended value, "hi" followed by three marks, so part of a value is
  // enough for a match.
  EXPECT_EQ(r.reply(3)["count"], 1);
}

}  // namespace
}  // namespace tamsel::e2e
