// The acting commands over the real simulated helper, behind the test parent.
#include <gtest/gtest.h>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

using nlohmann::json;

// Sends batches of JSON requests to the simulated helper through the parent program and compares
// the replies. editorIds() makes a first run to learn the element ids by label, and the test then
// uses them in a second run, so both runs must number the scene's elements alike. Within a run the
// requests share state, such as the observation and the front application, so their order matters.
const std::string kScene = std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes/acting.json";

ProcessResult serve(const std::vector<json>& requests) {
  std::string input;
  // dump() without an indent escapes line breaks inside strings, so a request stays on one line,
  // as the protocol needs.
  for (const json& r : requests) input += r.dump() + "\n";
  return runProcess(
      {{binary("tamsel-parent"), "--quiet", binary("tamsel-cu-sim"), "serve", kScene}, {}, input});
}

/// Element ids of the editor's first observation, by label.
std::map<std::string, int64_t> editorIds() {
  ProcessResult r = serve({{{"cmd", "observe"}, {"id", 1}, {"pid", 300}}});
  std::map<std::string, int64_t> ids;
  // ASSERT_EQ cannot be used in a function that returns a value, so the failure is recorded here
  // and the next line leaves with an empty map. The two lines are the hello and the reply.
  EXPECT_EQ(r.lines().size(), 2u) << r.out << r.err;
  if (r.lines().size() != 2) return ids;
  const json observation = r.reply(1);
  for (const json& e : observation["elements"])
    if (e.contains("label")) ids[e["label"]] = e["id"];
  return ids;
}

TEST(ActingTest, PressTypeKeyAndClickAsTheParentSeesThem) {
  std::map<std::string, int64_t> ids = editorIds();
  // Without this check ids["Share"] would insert 0 for a missing label, and the press would go to
  // a wrong element.
  ASSERT_TRUE(ids.count("Share")) << "labels of the observation";
  ProcessResult r = serve({
      {{"cmd", "observe"}, {"id", 1}, {"pid", 300}},
      {{"cmd", "press"}, {"id", 2}, {"pid", 300}, {"element", ids["Share"]}, {"observationId", 1}},
      {{"cmd", "type"}, {"id", 3}, {"pid", 300}, {"text", " \xF0\x9F\x98\x80"}},
      {{"cmd", "key"}, {"id", 4}, {"pid", 300}, {"keys", {"cmd", "hyper"}}},
      {{"cmd", "click"}, {"id", 5}, {"pid", 300}, {"x", 30}, {"y", 110}, {"restoreFront", true}},
      {{"cmd", "click"}, {"id", 6}, {"pid", 300}, {"x", 800}, {"y", 100}},
      {{"cmd", "restoreFront"}, {"id", 7}, {"pid", 400}, {"from", 300}},
      {{"cmd", "idle"}, {"id", 8}},
  });
  EXPECT_EQ(r.status, 0) << r.err;
  // One hello and eight replies; a refused request is answered too and does not stop the ones
  // after it.
  ASSERT_EQ(r.lines().size(), 9u) << r.out << r.err;
  EXPECT_EQ(r.reply(2), (json{{"id", 2},
                              {"ok", true},
                              {"action", "AXPress"},
                              {"delivery", "delivered_unverified"},
                              {"frontTaken", true},
                              {"restored", true}}));
  EXPECT_EQ(r.reply(3),
            (json{{"id", 3}, {"ok", true}, {"method", "inserted"}, {"delivery", "delivered_verified"}}));
  // One unknown key refuses the whole combination, though "cmd" comes first, and the message names
  // the key at fault.
  EXPECT_EQ(r.reply(4), (json{{"id", 4},
                              {"ok", false},
                              {"error", "KEY_UNKNOWN"},
                              {"message", "hyper"},
                              {"delivery", "not_delivered"}}));
  EXPECT_EQ(r.reply(5), (json{{"id", 5},
                              {"ok", true},
                              {"x", 30},
                              {"y", 110},
                              {"restored", true},
                              {"delivery", "delivered_unverified"}}));
  // The point lies over another application's window, so the click is refused and the reply names
  // that owner.
  EXPECT_EQ(r.reply(6)["error"], "POINT_OUTSIDE_APP");
  EXPECT_EQ(r.reply(6)["owner"], "Terminal");
  // A click refused before activating leaves the front with the user.
  EXPECT_EQ(r.reply(7), (json{{"id", 7}, {"ok", true}, {"restored", false}}));
  EXPECT_TRUE(r.reply(8)["seconds"].is_number());
}

}  // namespace
}  // namespace tamsel::e2e
