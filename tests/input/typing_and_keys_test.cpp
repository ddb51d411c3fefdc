// "type" and "key" as the command table composes them: in the background
// or, with "activate", in front; with or without a bound target.
#include <gtest/gtest.h>

#include "tests/input/acting_scene.h"

namespace tamsel::input {
namespace {

using namespace tamsel::testing;
using Kind = sim::InputRecord::Kind;

class TypingAndKeysTest : public ActingTest {
 protected:
  Json typeRequest(const std::string& text, Json extra = Json::object()) {
    Json r{{"cmd", "type"}, {"pid", kEditor}, {"text", text}};
    r.update(extra);
    return r;
  }
  std::optional<platform::Value> value(const char* nodeName) {
    return desktop().attribute(nodeName, "AXValue");
  }
};

TEST_F(TypingAndKeysTest, InTheBackgroundNothingComesForward) {
  Json reply = send(typeRequest("!", {{"insert", false}}));
  EXPECT_EQ(reply,
            (Json{{"id", 1}, {"ok", true}, {"method", "typed"}, {"delivery", "delivered_unverified"}}));
  EXPECT_TRUE(events(Kind::Activate).empty());
  EXPECT_TRUE(events(Kind::Front).empty());
  EXPECT_EQ(value("title"), platform::Value("Draft!"));
  EXPECT_EQ(value("shell"), platform::Value("$ ls"));
}

TEST_F(TypingAndKeysTest, ActivatedTypingGivesTheFrontBackWhenAsked) {
  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore);
    load(actingScene());
    Json reply = send(typeRequest("ok", {{"activate", true}, {"restoreFront", restore}}));
    EXPECT_EQ(reply["method"], "inserted");
    EXPECT_EQ(reply.contains("restored"), restore) << reply.dump();
    EXPECT_EQ(front(), restore ? kTerminal : kEditor);
    ASSERT_FALSE(events(Kind::Activate).empty());
    EXPECT_EQ(events(Kind::Activate)[0].pid, kEditor);
    EXPECT_EQ(value("title"), platform::Value("Draftok"));
    EXPECT_EQ(value("shell"), platform::Value("$ ls"));
  }
}

TEST_F(TypingAndKeysTest, BoundTypingAndKeysGoOnlyToTheBoundField) {
  struct Case {
    const char* what;
    Json request;
    std::function<void(sim::Desktop&)> between;
    const char* error;  ///< "" for success
    std::vector<std::string> performed;
  };
  const Case cases[] = {
      {"type in the background", {{"cmd", "type"}, {"text", "x"}}, nullptr, "", {}},
      {"type in front raises the bound window",
       {{"cmd", "type"}, {"text", "x"}, {"activate", true}},
       nullptr,
       "",
       {"doc:AXRaise", "doc:AXRaise"}},
      {"a key after the focus moved",
       {{"cmd", "key"}, {"keys", {"return"}}},
       [](sim::Desktop& d) { d.focusNode(*d.find("body")); },
       "TARGET_CHANGED",
       {}},
      {"a key in front with another window number: refused before activating",
       {{"cmd", "key"}, {"keys", {"return"}}, {"activate", true}, {"windowId", kTermWindow}},
       nullptr,
       "TARGET_CHANGED",
       {}},
      {"typing after the field changed",
       {{"cmd", "type"}, {"text", "x"}},
       [](sim::Desktop& d) { d.setAttribute("title", "AXValue", std::string("Other")); },
       "TARGET_CHANGED",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    Json token = bind("title");
    if (c.between) c.between(desktop());
    desktop().clearLogs();
    Json request = token;
    request.update(c.request);
    request["pid"] = kEditor;
    Json reply = send(request);
    if (*c.error) {
      EXPECT_EQ(reply["error"], c.error) << reply.dump();
      EXPECT_EQ(reply["delivery"], "not_delivered");
      EXPECT_TRUE(events(Kind::Key).empty());
      EXPECT_TRUE(desktop().writes().empty());
    } else {
      EXPECT_EQ(reply["ok"], true) << reply.dump();
      EXPECT_EQ(value("title"), platform::Value("Draftx"));
    }
    EXPECT_EQ(performed(), c.performed);
  }
}

}  // namespace
}  // namespace tamsel::input
