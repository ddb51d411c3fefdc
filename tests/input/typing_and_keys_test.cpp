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
  // Only builds the request, and extra fields replace the defaults of the same name.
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
  // Turning "insert" off makes the text go out as key events, which the reply reports as "typed"
  // instead of "inserted".
  Json reply = send(typeRequest("!", {{"insert", false}}));
  EXPECT_EQ(reply,
            (Json{{"id", 1}, {"ok", true}, {"method", "typed"}, {"delivery", "delivered_unverified"}}));
  EXPECT_TRUE(events(Kind::Activate).empty());
  EXPECT_TRUE(events(Kind::Front).empty());
  EXPECT_EQ(value("title"), platform::Value("Draft!"));
  // Terminal's text is unchanged, so the keys went to the editor and not to whatever was in front.
  EXPECT_EQ(value("shell"), platform::Value("$ ls"));
}

TEST_F(TypingAndKeysTest, ActivatedTypingGivesTheFrontBackWhenAsked) {
  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore);
    load(actingScene());
    Json reply = send(typeRequest("ok", {{"activate", true}, {"restoreFront", restore}}));
    EXPECT_EQ(reply["method"], "inserted");
    // The field is there only when the front was to be given back; its absence is checked as well
    // as its presence.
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
  // The requests leave out the process, which is filled in below. The case with another window
  // number expects no raise at all, which shows that the binding is checked before the application
  // is activated.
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
    // The token goes in first and the case's fields over it, so a case can replace a part of the
    // token, as the one with kTermWindow does with "windowId".
    Json request = token;
    request.update(c.request);
    request["pid"] = kEditor;
    Json reply = send(request);
    if (*c.error) {
      EXPECT_EQ(reply["error"], c.error) << reply.dump();
      EXPECT_EQ(reply["delivery"], "not_delivered");
      // A refused request leaves neither keys nor attribute writes behind, so it cannot have acted
      // halfway.
      EXPECT_TRUE(events(Kind::Key).empty());
      EXPECT_TRUE(desktop().writes().empty());
    } else {
      EXPECT_EQ(reply["ok"], true) << reply.dump();
      EXPECT_EQ(value("title"), platform::Value("Draftx"));
    }
    EXPECT_EQ(performed(), c.performed);
  }
}

TEST_F(TypingAndKeysTest, TypingStopsWhenItsWindowNoLongerTakesTheKeys) {
  // At 16 characters a chunk, 200 characters make 12 full chunks and one of 8. The 12 pauses
  // between them take about 96 ms, so a change 60 ms in falls in the middle of the typing.
  const std::string text(200, 'x');  // 13 chunks, 8 ms apart
  struct Case {
    const char* what;
    std::vector<sim::Effect> midway;
  };
  // The dialog has a text field that accepts inserted text, so characters sent after the change
  // would be visible in it.
  sim::Effect dialog = sim::addNodes("", {sim::NodeSpec("AXWindow")
                                              .named("ask")
                                              .sub("AXDialog")
                                              .title("Save changes?")
                                              .at(100, 100, 300, 120)
                                              .child(sim::NodeSpec("AXTextField")
                                                         .named("answer")
                                                         .value("")
                                                         .at(110, 150, 200, 24)
                                                         .canSet("AXSelectedText"))});
  dialog.pid = kEditor;
  const Case cases[] = {
      {"a dialog opens and takes the focus", {dialog, sim::focus("answer")}},
      {"the window goes away", {sim::removeNode("doc")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    // After the wrapper's look at the front, a few chunks into the typing.
    desktop().schedule(0.06, c.midway);
    Json reply = send(typeRequest(text, {{"insert", false}}));
    EXPECT_EQ(reply["error"], "ACTION_UNCERTAIN") << reply.dump();
    EXPECT_EQ(reply["delivery"], "uncertain");
    // A missing count reads as 0 and fails the next check. The count must lie strictly between
    // nothing and the whole text, or the change did not fall within the typing.
    const size_t typed = reply.value("typedCharacters", size_t{0});
    EXPECT_GT(typed, 0u);
    EXPECT_LT(typed, text.size());
    // Every chunk that went out is a down and an up; none went after the change.
    EXPECT_EQ(events(Kind::Key).size(), 2 * typed / 16) << reply.dump();
    // Only the dialog case has this field. There the title must hold exactly the reported number
    // of characters, and the dialog none.
    if (desktop().find("answer")) {
      EXPECT_EQ(value("answer"), platform::Value(""));
      EXPECT_EQ(value("title"), platform::Value("Draft" + text.substr(0, typed)));
    }
  }
}

TEST_F(TypingAndKeysTest, KeysForAProcessThatIsNotRunningAreAppGone) {
  struct Case {
    const char* what;
    Json request;
  };
  // Typing by insertion, typing by keys, and a key with and without activation must all notice the
  // missing process.
  const Case cases[] = {
      {"type", {{"cmd", "type"}, {"text", "x"}}},
      {"type by keys", {{"cmd", "type"}, {"text", "x"}, {"insert", false}}},
      {"key", {{"cmd", "key"}, {"keys", {"return"}}}},
      {"key in front", {{"cmd", "key"}, {"keys", {"return"}}, {"activate", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool quit : {false, true}) {
      load(actingScene());
      Json request = c.request;
      // Covers a process number that the scene does not have and one that was valid until the
      // application quit.
      request["pid"] = quit ? kEditor : 999;
      if (quit) desktop().schedule(0, {sim::quit(kEditor)});
      // The scheduled quit takes effect as the simulated time moves on, so the time has to advance
      // before the request is sent.
      advance(0.01);
      Json reply = send(request);
      EXPECT_EQ(reply["error"], "APP_GONE") << reply.dump();
      EXPECT_EQ(reply["delivery"], "not_delivered");
      EXPECT_TRUE(events(Kind::Key).empty());
    }
  }
}

}  // namespace
}  // namespace tamsel::input
