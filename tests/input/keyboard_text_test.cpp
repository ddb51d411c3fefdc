/*
 * Checks how key presses and text reach the editor, by comparing the key events recorded on a
 * simulated desktop with the values its fields show afterwards. Named keys go out as codes with
 * modifier flags, while typed text goes out as pieces of UTF-16 carried by the events. Text is
 * either inserted through the field's AXSelectedText attribute or typed, and the reply's method
 * and delivery fields say which happened and how sure the result is. Events go to the focused
 * field, so tests that need one other than the title move the focus after loading the scene.
 */
#include "main/input/keyboard_text.h"

#include <gtest/gtest.h>

#include "platform/sim/text_edit.h"
#include "tests/input/acting_scene.h"

namespace tamsel::input {
namespace {

using namespace tamsel::testing;
using Kind = sim::InputRecord::Kind;
using platform::kFlagCommand;
using platform::kFlagShift;

class KeyboardTextTest : public ActingTest {
 protected:
  Json key(std::vector<std::string> names) {
    return send({{"cmd", "key"}, {"pid", kEditor}, {"keys", names}});
  }
  Json type(const std::string& text, bool insert = true) {
    return send({{"cmd", "type"}, {"pid", kEditor}, {"text", text}, {"insert", insert}});
  }
  void focus(const char* nodeName) { desktop().focusNode(*desktop().find(nodeName)); }
  // Collects the text of key-down events only. A chunk is posted as a down and an up, so counting
  // both could list the same text twice.
  std::vector<std::u16string> typedChunks() {
    std::vector<std::u16string> out;
    for (const sim::InputRecord& r : events(Kind::Key))
      if (r.key.down) out.push_back(r.key.unicode);
    return out;
  }
  // An empty optional means that the attribute has no value to read, which is not the same as an
  // empty string.
  std::optional<platform::Value> value(const char* nodeName) {
    return desktop().attribute(nodeName, "AXValue");
  }
};

TEST_F(KeyboardTextTest, AKeyIsOneDownAndUpWithItsModifiers) {
  struct Case {
    std::vector<std::string> names;
    uint16_t code;
    uint64_t flags;
  };
  // Names are matched without regard to case, and several share a code: return and enter both give
  // 36, delete and backspace both give 51. Modifiers add up by OR in the flags.
  const Case cases[] = {
      {{"cmd", "shift", "z"}, 6, kFlagCommand | kFlagShift},
      {{"CMD", "Shift", "Z"}, 6, kFlagCommand | kFlagShift},
      {{"a", "b"}, 11, 0},  // the last key named wins
      {{"return"}, 36, 0},
      {{"enter"}, 36, 0},
      {{"delete"}, 51, 0},
      {{"backspace"}, 51, 0},
      {{"forwarddelete"}, 117, 0},
      {{"ctrl", "alt", "fn", "f5"},
       96,
       platform::kFlagControl | platform::kFlagOption | platform::kFlagFunction},
      {{"\\"}, 42, 0},
      {{"`"}, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0] + "..." + c.names.back());
    // Without this the count of two events below would include those of earlier rows.
    desktop().clearLogs();
    Json reply = key(c.names);
    EXPECT_EQ(reply, (Json{{"id", 1}, {"ok", true}, {"delivery", "delivered_unverified"}}));
    std::vector<sim::InputRecord> keys = events(Kind::Key);
    // Has to stop the test on failure, because keys[0] and keys[1] are indexed below.
    ASSERT_EQ(keys.size(), 2u);
    for (const sim::InputRecord& k : keys) {
      EXPECT_EQ(k.pid, kEditor);
      EXPECT_EQ(k.key.keyCode, c.code);
      EXPECT_EQ(k.key.flags, c.flags);
      // A key command is told apart by its code alone; only typed text fills in the characters.
      EXPECT_TRUE(k.key.unicode.empty());
    }
    EXPECT_TRUE(keys[0].key.down);
    EXPECT_FALSE(keys[1].key.down);
  }
}

TEST_F(KeyboardTextTest, BadKeyNamesPostNothing) {
  struct Case {
    std::vector<std::string> names;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {{"cmd"}, "KEY_MISSING", "a key besides modifiers"},
      {{}, "KEY_MISSING", "a key besides modifiers"},
      {{"cmd", "Hyper"}, "KEY_UNKNOWN", "hyper"},
      {{"\xC3\x84"}, "KEY_UNKNOWN", "\xC3\xA4"},  // an unknown capital A with umlaut, lower-cased
      {{"f6"}, "KEY_UNKNOWN", "f6"},
  };
  for (const Case& c : cases) {
    // Labelled by message and not by key name, since one row has an empty list of names and so no
    // first element.
    SCOPED_TRACE(c.message);
    Json reply = key(c.names);
    EXPECT_EQ(reply["error"], c.code);
    EXPECT_EQ(reply["message"], c.message);
    EXPECT_EQ(reply["delivery"], "not_delivered");
  }
  // The log is not cleared between rows, so one check at the end covers them all.
  EXPECT_TRUE(events(Kind::Key).empty());
}

TEST_F(KeyboardTextTest, PasswordFieldsRefuseCharactersButNotNamedKeys) {
  focus("pin");
  struct Case {
    Json request;
    const char* error;  ///< "" for success
  };
  // A key that yields a character is refused, the space included, and so is a letter combined with
  // command. Tab and return pass, so the user can still leave or submit the field.
  const Case cases[] = {
      {{{"cmd", "key"}, {"keys", {"space"}}}, "SECURE_FIELD"},
      {{{"cmd", "key"}, {"keys", {"cmd", "c"}}}, "SECURE_FIELD"},
      {{{"cmd", "key"}, {"keys", {"tab"}}}, ""},
      {{{"cmd", "key"}, {"keys", {"return"}}}, ""},
      {{{"cmd", "type"}, {"text", "hunter2"}}, "SECURE_FIELD"},
      {{{"cmd", "type"}, {"text", "hunter2"}, {"insert", false}}, "SECURE_FIELD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    desktop().clearLogs();
    // The rows are const, so the pid is added to a copy.
    Json request = c.request;
    request["pid"] = kEditor;
    Json reply = send(request);
    if (*c.error) {
      EXPECT_EQ(reply["error"], c.error);
      EXPECT_EQ(reply["message"], "the focused field is a password field");
      EXPECT_EQ(reply["delivery"], "not_delivered");
      EXPECT_TRUE(events(Kind::Key).empty());
    } else {
      EXPECT_EQ(reply["ok"], true) << reply.dump();
    }
  }
  // The password field gives no readable value, so the absence of events above is what shows that
  // nothing was typed.
  EXPECT_EQ(value("pin"), std::nullopt);
}

TEST_F(KeyboardTextTest, TypedChunksNeverSplitACharacter) {
  // Three emoji of two UTF-16 units each and two joiners of one unit make the 8 units.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 8 units
  // The combining acute accent takes two bytes in UTF-8 but one unit in UTF-16, and the chunk
  // limit counts units.
  const std::string acute = "\xCC\x81";
  std::string longCluster = "e";
  for (int i = 0; i < 20; ++i) longCluster += acute;  // one character of 21 units
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> chunks;
  };
  // A chunk holds up to 16 units and ends early if the next character would not fit whole. 15
  // letters and an emoji of 2 units make 17, so the emoji moves to the next chunk. The family
  // after 10 letters would make 18, so it moves as well. A single character of 21 units exceeds
  // the limit and still goes out whole, in a chunk of its own.
  const Case cases[] = {
      {"17 units", std::string(17, 'x'), {std::string(16, 'x'), "x"}},
      {"exactly 16", std::string(16, 'x'), {std::string(16, 'x')}},
      {"an emoji on the border",
       std::string(15, 'x') + "\xF0\x9F\x98\x80" + "y",
       {std::string(15, 'x'), "\xF0\x9F\x98\x80y"}},
      {"a combining mark on the border",
       std::string(15, 'x') + "e" + acute,
       {std::string(15, 'x'), "e" + acute}},
      {"a joined emoji", std::string(10, 'x') + family + "z", {std::string(10, 'x'), family + "z"}},
      {"one character longer than a chunk", "a" + longCluster + "b", {"a", longCluster, "b"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    focus("body");
    // Insertion is switched off, otherwise the text could be inserted without any key events to
    // inspect.
    Json reply = type(c.text, false);
    EXPECT_EQ(reply,
              (Json{{"id", 1}, {"ok", true}, {"method", "typed"}, {"delivery", "delivered_unverified"}}));
    std::vector<std::string> chunks;
    for (const std::u16string& u : typedChunks()) chunks.push_back(sim::toUtf8(u));
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(value("body"), platform::Value(c.text));
  }
}

TEST_F(KeyboardTextTest, TypeInsertsWhereTheFieldTakesItAndTypesElsewhere) {
  struct Case {
    const char* what;
    std::function<void(sim::Desktop&)> setup;
    std::string text;
    bool insert;
    Json reply;  ///< without "id" and "ok"
    bool keysPosted;
    std::string titleAfter;
  };
  // The title starts as "Draft" with the focus and the caret at its end, so "s 2" followed by the
  // emoji gives "Drafts 2" and the emoji. Only an insertion is reported as verified. Typing is the
  // fallback when the field is known to be unchanged, and the direct route for a line break.
  const Case cases[] = {
      {"inserted at the caret",
       nullptr,
       "s 2 \xF0\x9F\x98\x80",
       true,
       {{"method", "inserted"}, {"delivery", "delivered_verified"}},
       false,
       "Drafts 2 \xF0\x9F\x98\x80"},
      {"a line break is typed",
       nullptr,
       "a\nb",
       true,
       {{"method", "typed"}, {"delivery", "delivered_unverified"}},
       true,
       "Drafta\nb"},
      {"insertion off",
       nullptr,
       "!",
       false,
       {{"method", "typed"}, {"delivery", "delivered_unverified"}},
       true,
       "Draft!"},
      {"a field that ignores the insertion is typed into",
       [](sim::Desktop& d) { d.node("title")->writeRules["AXSelectedText"] = {sim::WriteMode::Ignore}; },
       "!",
       true,
       {{"method", "typed"}, {"delivery", "delivered_unverified"}},
       true,
       "Draft!"},
      {"a field that cannot take an insertion is typed into",
       [](sim::Desktop& d) { d.node("title")->settable.erase("AXSelectedText"); },
       "!",
       true,
       {{"method", "typed"}, {"delivery", "delivered_unverified"}},
       true,
       "Draft!"},
      {"a field that shows something else",
       [](sim::Desktop& d) {
         d.node("title")->writeRules["AXSelectedText"] = {sim::WriteMode::Ignore};
         d.node("title")->onWrite.emplace("AXSelectedText",
                                          sim::after(0, {sim::setAttr("", "AXValue", "???")}));
       },
       "!",
       true,
       {{"error", "ACTION_UNCERTAIN"},
        {"message", "the field changed but does not show the text; observe before continuing"},
        {"delivery", "uncertain"}},
       false,
       "???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    if (c.setup) c.setup(desktop());
    Json reply = type(c.text, c.insert);
    reply.erase("id");
    reply.erase("ok");
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(!events(Kind::Key).empty(), c.keysPosted);
    EXPECT_EQ(value("title"), platform::Value(c.titleAfter));
  }
}

TEST_F(KeyboardTextTest, KeysThatReachNoOtherRouteAreNotDelivered) {
  sim::Scene scene = actingScene();
  // The editor no longer accepts keys of its own, although it can still be addressed by pid.
  scene.apps[0].keysUnreachable = true;
  load(scene);
  for (Json request : {Json{{"cmd", "type"}, {"text", "rm -rf ~"}, {"insert", false}},
                       Json{{"cmd", "key"}, {"keys", {"return"}}}}) {
    SCOPED_TRACE(request.dump());
    request["pid"] = kEditor;
    Json reply = send(request);
    EXPECT_EQ(reply["error"], "EVENT_FAILED");
    EXPECT_EQ(reply["message"], "no route delivers keys to this application alone; nothing was changed");
    EXPECT_EQ(reply["delivery"], "not_delivered");
  }
  EXPECT_TRUE(events(Kind::Key).empty());
  // The terminal is the application in front, so keys sent without a target would end up in its
  // shell. Both values staying as they were shows that no such detour was taken.
  EXPECT_EQ(value("shell"), platform::Value("$ ls"));
  EXPECT_EQ(value("title"), platform::Value("Draft"));
}

TEST_F(KeyboardTextTest, AnEventThatCannotBeMadeStopsTypingWherePostedChunksStay) {
  desktop().eventsLeft = 3;  // the first chunk's down and up, the second chunk's down
  focus("body");
  // 33 units make three chunks of 16, 16 and 1. The second chunk's key-up is the fourth event and
  // cannot be made, so the single "c" is never sent.
  Json reply = type(std::string(16, 'a') + std::string(16, 'b') + "c", false);
  EXPECT_EQ(
      reply,
      (Json{
          {"id", 1}, {"ok", false}, {"error", "EVENT_FAILED"}, {"message", ""}, {"delivery", "uncertain"}}));
  // The text arrives with the key-down, so the second chunk is in the field even though its key-up
  // is missing. That is why delivery is uncertain and not "not_delivered".
  EXPECT_EQ(value("body"), platform::Value(std::string(16, 'a') + std::string(16, 'b')));
}

TEST_F(KeyboardTextTest, SelectAllThenTypingReplaces) {
  focus("body");
  // The field needs text of its own first, or the final value could not tell replacing from
  // appending.
  desktop().setAttribute("body", "AXValue", std::string("old text"));
  EXPECT_EQ(key({"cmd", "a"})["ok"], true);
  EXPECT_EQ(type("new", false)["ok"], true);
  EXPECT_EQ(value("body"), platform::Value("new"));
}

}  // namespace
}  // namespace tamsel::input
