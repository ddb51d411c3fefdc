// The semantic commands through the real binary and its frame: the
// simulated settings dialog, driven by the bundled parent over pipes.
#include <gtest/gtest.h>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

using nlohmann::json;

const std::string kScene = TAMSEL_SOURCE_DIR "/tests/scenes/settings_dialog_actions.json";

// Starts a new process per call, so no state carries over from one call to the next. The requests
// go in as one block, one JSON object a line, and the replies come back in order with the first
// output line dropped.
std::vector<json> serve(const std::vector<json>& requests) {
  std::string input;
  for (const json& r : requests) input += r.dump() + "\n";
  ProcessResult r =
      runProcess({{binary("tamsel-parent"), "--quiet", binary("tamsel-cu-sim"), "serve", kScene}, {}, input});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<json> replies;
  for (size_t i = 1; i < r.lines().size(); ++i) replies.push_back(r.reply(i));  // after the hello
  return replies;
}

// Takes the first element whose label matches exactly; an element without a label counts as having
// an empty one. A miss marks the test failed but lets it go on with -1.
int64_t idOf(const json& observed, const std::string& label) {
  for (const json& e : observed["elements"]) {
    if (e.value("label", "") == label) return e["id"];
  }
  ADD_FAILURE() << "no " << label;
  return -1;
}

TEST(SemanticCommandsTest, RepliesCarryTheirDeliveryThroughTheFrame) {
  const json observe = {{"cmd", "observe"}, {"id", 1}, {"pid", 510}};
  // A first run, made just to learn the element ids. The second run below starts the scene afresh
  // and repeats the observe, so it relies on the same ids being given out again.
  json observed = serve({observe}).at(0);
  ASSERT_EQ(observed["ok"], true) << observed;
  // Builds a semantic request for a labelled element; extra is merged in last and can add fields
  // such as the value to select.
  auto verb = [&](int id, const char* label, const char* v, json extra = json::object()) {
    json r = {{"cmd", "semantic"}, {"id", id}, {"pid", 510}, {"element", idOf(observed, label)}, {"verb", v}};
    r.update(extra);
    return r;
  };
  // The reply to id n is at replies[n - 1], as the observe with id 1 comes first.
  std::vector<json> replies = serve({
      observe,
      verb(2, "Launch at login", "check"),
      verb(3, "Launch at login", "check"),
      verb(4, "Language", "select", {{"value", "Klingon"}}),
      verb(5, "Language", "select", {{"value", "Français"}}),
      {{"cmd", "scrollElement"}, {"id", 6}, {"pid", 510}, {"element", idOf(observed, "Started")}, {"dy", 0}},
      {{"cmd", "menuForKeys"}, {"id", 7}, {"pid", 510}, {"keys", {"cmd", "shift", "s"}}},
      {{"cmd", "menuForKeys"}, {"id", 8}, {"pid", 510}, {"keys", "cmd+s"}},
  });
  ASSERT_EQ(replies.size(), 8u);
  // The box starts unchecked, so this check really presses it and the new state is confirmed.
  EXPECT_EQ(replies[1], (json{{"id", 2},
                              {"ok", true},
                              {"verb", "check"},
                              {"how", "AXPress"},
                              {"delivery", "delivered_verified"},
                              {"state", {{"checked", true}}}}));
  // The same request again: still ok, but nothing is pressed, hence "not_delivered" next to
  // "already".
  EXPECT_EQ(replies[2], (json{{"id", 3},
                              {"ok", true},
                              {"verb", "check"},
                              {"already", true},
                              {"how", "none"},
                              {"delivery", "not_delivered"},
                              {"state", {{"checked", true}}}}));
  // Picking a disabled option fails, and the reply also says that the menu was closed again.
  EXPECT_EQ(replies[3], (json{{"id", 4},
                              {"ok", false},
                              {"error", "ELEMENT_DISABLED"},
                              {"message", "that option is disabled"},
                              {"menuClosed", true},
                              {"delivery", "not_delivered"}}));
  EXPECT_EQ(replies[4]["delivery"], "delivered_verified");
  // A dy of 0 moves nothing, which is a success without delivery and not an error.
  EXPECT_EQ(
      replies[5],
      (json{{"id", 6}, {"ok", true}, {"action", "scrollBar (no change)"}, {"delivery", "not_delivered"}}));
  EXPECT_EQ(
      replies[6],
      (json{{"id", 7}, {"ok", true}, {"items", {{{"title", "Save As…"}, {"path", {"File", "Save As…"}}}}}}));
  // keys was sent as a string where the request before it used an array; the answer is an empty
  // list, not a failure.
  EXPECT_EQ(replies[7], (json{{"id", 8}, {"ok", true}, {"items", json::array()}}))
      << "keys of the wrong type";
}

}  // namespace
}  // namespace tamsel::e2e
