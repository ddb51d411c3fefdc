/*
 * Sends "press" and "setText" requests for single controls of a simulated editor and checks the
 * reply, the actions the controls received and the attributes that were written. A test usually
 * loads a scene, builds the request with onElement(), clears the logs and only then sends, so that
 * the records belong to that request alone. Bound requests also carry a token from bind(), which
 * ties them to the state of the control at that moment and is used up by the first attempt. Much
 * of the checking is about what may follow a failed call: trying another way is right only when
 * the first call cannot have run.
 */
#include "main/input/press_set_text.h"

#include <gtest/gtest.h>

#include "main/binding/tokens.h"
#include "tests/input/acting_scene.h"

namespace tamsel::input {
namespace {

using namespace tamsel::testing;
using platform::AXStatus;
using sim::NodeSpec;
using Kind = sim::InputRecord::Kind;

// Drops the two fields that would be the same noise in every table, so the expected replies hold
// only what matters. Success or failure still shows, because a failure carries "error".
Json withoutFrame(Json reply) {
  reply.erase("id");
  reply.erase("ok");
  return reply;
}

class PressSetTextTest : public ActingTest {
 protected:
  /// The acting scene with one more control in the editor's window.
  void loadWith(NodeSpec extra) {
    // Works on its own copy of the scene. The new control becomes the last child of the first
    // window of the first application, which is the editor.
    sim::Scene scene = actingScene();
    scene.apps[0].root.children[0].child(std::move(extra));
    load(scene);
  }
  // Lists the writes as "node:attribute" in the order they arrived, for instance "x:AXValue". The
  // written value is not part of the entry.
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const sim::Received& r : desktop().writes()) out.push_back(r.nodeName + ":" + r.name);
    return out;
  }
};

TEST_F(PressSetTextTest, PressTakesTheFirstActionInFixedOrderThenSelectOrFocus) {
  struct Case {
    const char* what;
    NodeSpec control;
    Json reply;
    // The actions the control was asked for, including those that failed.
    std::vector<std::string> performed;
  };
  // The first case declares AXShowMenu before AXPress and still expects AXPress, so the control's
  // own order does not count. A plain failure moves on to the next action, but a vanished element
  // ends the attempt: its AXConfirm is never asked for.
  const Case cases[] = {
      {"fixed order wins",
       NodeSpec("AXButton").action("AXShowMenu").action("AXPress"),
       {{"action", "AXPress"}, {"delivery", "delivered_unverified"}},
       {"x:AXPress"}},
      {"a failed action tries the next",
       NodeSpec("AXButton").action("AXPress").action("AXPick").actionError("AXPress", AXStatus::Failure),
       {{"action", "AXPick"}, {"delivery", "delivered_unverified"}},
       {"x:AXPress", "x:AXPick"}},
      {"no action: select",
       NodeSpec("AXRow").canSet("AXSelected"),
       {{"action", "select"}, {"delivery", "delivered_unverified"}},
       {}},
      {"no action nor selection: focus",
       NodeSpec("AXRow").canSet("AXFocused"),
       {{"action", "focus"}, {"delivery", "delivered_unverified"}},
       {}},
      {"nothing works",
       NodeSpec("AXRow").action("AXPress").actionError("AXPress", AXStatus::Failure),
       {{"error", "NOT_PRESSABLE"},
        {"message", "the element has no press action; use click with its frame"},
        {"delivery", "not_delivered"}},
       {"x:AXPress"}},
      {"the element vanished while pressed",
       NodeSpec("AXButton")
           .action("AXPress")
           .action("AXConfirm")
           .actionError("AXPress", AXStatus::InvalidUIElement),
       {{"error", "ELEMENT_GONE"},
        {"message", "the element vanished while being pressed; observe again"},
        {"delivery", "not_delivered"}},
       {"x:AXPress"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The copy gets the name, title and frame that all cases share, so the table lists only what
    // differs.
    NodeSpec control = c.control;
    loadWith(control.named("x").title("X").at(400, 10, 50, 20));
    Json request = onElement("press", "x");
    // Cleared after the request is built, so that only what the press itself does is compared.
    desktop().clearLogs();
    EXPECT_EQ(withoutFrame(send(request)), c.reply);
    EXPECT_EQ(performed(), c.performed);
  }
}

TEST_F(PressSetTextTest, ElementsThatCannotBeReachedAreNotDelivered) {
  Json gone = onElement("press", "save");
  // The request was built while the button still existed, so it names an element that is gone by
  // the time it is sent.
  desktop().apply(sim::removeNode("save"));
  EXPECT_EQ(withoutFrame(send(gone)),
            (Json{{"error", "ELEMENT_GONE"},
                  {"message", "the element is no longer in the interface; observe again"},
                  {"delivery", "not_delivered"}}));
  Json stale = onElement("setText", "title", {{"text", "x"}});
  // A second observation makes the reference in the earlier request stale, although the field
  // itself has not changed. The refusal has to come before any action or write.
  observe(kEditor);
  desktop().clearLogs();
  Json reply = send(stale);
  EXPECT_EQ(reply["error"], "STALE_OBSERVATION");
  EXPECT_EQ(reply["delivery"], "not_delivered");
  EXPECT_TRUE(performed().empty());
  EXPECT_TRUE(writes().empty());
}

TEST_F(PressSetTextTest, ABoundPressActsOnceAndOnlyOnTheSameControl) {
  struct Case {
    const char* what;
    std::function<void(sim::Desktop&)> between;
    const char* pressed;
    const char* error;
  };
  // An empty error means that the press should succeed. In the last case nothing changes, but the
  // token was made for "wrap" while the request names "save".
  const Case cases[] = {
      {"unchanged", nullptr, "wrap", ""},
      {"the check box flipped", [](sim::Desktop& d) { d.setAttribute("wrap", "AXValue", int64_t{1}); },
       "wrap", "TARGET_CHANGED"},
      {"the control was disabled", [](sim::Desktop& d) { d.setAttribute("wrap", "AXEnabled", false); },
       "wrap", "TARGET_CHANGED"},
      {"it became selected", [](sim::Desktop& d) { d.setAttribute("wrap", "AXSelected", true); }, "wrap",
       "TARGET_CHANGED"},
      {"another control", nullptr, "save", "TARGET_CHANGED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    Json token = bind("wrap");
    // The change falls between making the token and building the request. The element reference is
    // therefore fresh and only the token is out of date, which leaves the binding as the sole
    // reason to refuse.
    if (c.between) c.between(desktop());
    Json request = onElement("press", c.pressed, token);
    desktop().clearLogs();
    Json reply = send(request);
    if (*c.error) {
      EXPECT_EQ(withoutFrame(reply),
                (Json{{"error", c.error}, {"message", ""}, {"delivery", "not_delivered"}}));
      EXPECT_TRUE(performed().empty());
    } else {
      EXPECT_EQ(withoutFrame(reply), (Json{{"action", "AXPress"}, {"delivery", "delivered_unverified"}}));
      // The token served once.
      EXPECT_EQ(send(onElement("press", c.pressed, token))["error"], "TARGET_CHANGED");
    }
    // Holds after success and after refusal: a token is used up by the attempt, whatever its
    // outcome.
    EXPECT_TRUE(binding::bindingTables().boundTargets.empty());
  }
}

TEST_F(PressSetTextTest, ABoundCallThatFailsIsUncertainAndNotRepeated) {
  // AXConfirm is there as a second choice that an unbound press would go on to after the failure.
  // A bound press must leave it alone, since the failed AXPress may have run and a second action
  // could act twice.
  loadWith(NodeSpec("AXButton")
               .named("x")
               .at(400, 10, 50, 20)
               .action("AXPress")
               .action("AXConfirm")
               .actionError("AXPress", AXStatus::Failure));
  Json token = bind("x");
  Json request = onElement("press", "x", token);
  EXPECT_EQ(withoutFrame(send(request)),
            (Json{{"error", "ACTION_UNCERTAIN"}, {"message", ""}, {"delivery", "uncertain"}}));
  EXPECT_EQ(performed(), (std::vector<std::string>{"x:AXPress"}));
  // The same request again, with nothing changed on the control: it is refused because its token
  // is spent.
  EXPECT_EQ(send(request)["error"], "TARGET_CHANGED");

  // A token that is not a string is no binding at all.
  request["targetToken"] = 7;
  // Treated as unbound, the press gets past the failing AXPress and reaches the second action.
  EXPECT_EQ(send(request)["action"], "AXConfirm");
}

// A bound request whose call was refused before it reached the app answers
// what the unbound one answers; only a call that may have run is uncertain.
TEST_F(PressSetTextTest, ABoundCallRefusedBeforeSendingAnswersAsUnbound) {
  const Json uncertainReply{{"error", "ACTION_UNCERTAIN"}, {"message", ""}, {"delivery", "uncertain"}};
  const Json vanished{{"error", "ELEMENT_GONE"},
                      {"message", "the element vanished while being pressed; observe again"},
                      {"delivery", "not_delivered"}};
  const Json notPressable{{"error", "NOT_PRESSABLE"},
                          {"message", "the element has no press action; use click with its frame"},
                          {"delivery", "not_delivered"}};
  const Json confirmed{{"action", "AXConfirm"}, {"delivery", "delivered_unverified"}};
  const Json typed{{"method", "typed"}, {"delivery", "delivered_unverified"}};
  // A call that got no answer may still run: nothing more is sent, bound or not.
  const Json unanswered{{"error", "ACTION_UNCERTAIN"},
                        {"message", "the application does not answer; observe before continuing"},
                        {"delivery", "uncertain"}};
  struct Case {
    AXStatus status;
    // True for a status which means that the call never reached the application. Trying something
    // else cannot then act twice, so a bound request may go on as an unbound one does.
    bool sentNothing;
  };
  const Case cases[] = {
      {AXStatus::IllegalArgument, true},      {AXStatus::AttributeUnsupported, true},
      {AXStatus::ActionUnsupported, true},    {AXStatus::NotImplemented, true},
      {AXStatus::APIDisabled, true},          {AXStatus::InvalidUIElement, true},
      {AXStatus::Failure, false},             {AXStatus::CannotComplete, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::code(c.status));
    const bool gone = c.status == AXStatus::InvalidUIElement;
    const bool noAnswer = c.status == AXStatus::CannotComplete;
    for (bool bound : {false, true}) {
      SCOPED_TRACE(bound ? "bound" : "unbound");
      // For Failure, an unbound press of "x" goes on and answers AXConfirm, while a bound one
      // stops as uncertain. For ActionUnsupported both answer AXConfirm.
      const bool asUnbound = !bound || c.sentNothing;
      // press: a control with a second action, and one with nothing else to try.
      sim::Scene scene = actingScene();
      scene.apps[0].root.children[0]
          .child(NodeSpec("AXButton").named("x").title("X").at(400, 10, 50, 20).action("AXPress").action(
              "AXConfirm").actionError("AXPress", c.status))
          .child(NodeSpec("AXRow").named("y").title("Y").at(400, 40, 50, 20).action("AXPress").actionError(
              "AXPress", c.status));
      load(scene);
      for (const char* node : {"x", "y"}) {
        SCOPED_TRACE(node);
        Json request = onElement("press", node, bound ? bind(node) : Json::object());
        desktop().clearLogs();
        // What an unbound press answers. A vanished element ends it for both controls; otherwise
        // "x" still has AXConfirm to fall back on and "y" has nothing left.
        const Json unbound = gone ? vanished : (node == std::string("x") ? confirmed : notPressable);
        // The missing answer is tested first because it overrides the rest: bound or not,
        // CannotComplete gives the same uncertain reply with its own message.
        EXPECT_EQ(withoutFrame(send(request)),
                  noAnswer ? unanswered : asUnbound ? unbound : uncertainReply);
        if (bound) {
          EXPECT_EQ(send(request)["error"], "TARGET_CHANGED");
        }
      }
      // setText: the value write refused; unbound, the text is typed.
      load(actingScene());
      // The refusal carries the status under test. Unlike a press, a write refused with
      // InvalidUIElement is still followed by typing when the request is unbound.
      desktop().node("title")->writeRules["AXValue"] = {sim::WriteMode::Refuse, c.status};
      Json extra{{"text", "!"}};
      if (bound) extra.update(bind("title"));
      Json request = onElement("setText", "title", extra);
      desktop().clearLogs();
      EXPECT_EQ(withoutFrame(send(request)), noAnswer ? unanswered : asUnbound ? typed : uncertainReply);
      // The text is typed after what the field holds, so "Draft" becomes "Draft!". Where the
      // outcome is uncertain the field must be unchanged, which shows that no keys followed the
      // write.
      EXPECT_EQ(desktop().attribute("title", "AXValue"),
                platform::Value(asUnbound && !noAnswer ? "Draft!" : "Draft"));
      if (bound) {
        EXPECT_EQ(send(request)["error"], "TARGET_CHANGED");
      }
      EXPECT_TRUE(binding::bindingTables().boundTargets.empty());
    }
  }
}

TEST_F(PressSetTextTest, SetTextIsVerifiedByReadingBack) {
  struct Case {
    const char* what;
    std::function<void(sim::Desktop&)> setup;
    std::string text;
    Json reply;
    std::optional<std::string> titleAfter;
  };
  // Verified means that the field reads back exactly as the requested text. Typing "!" after
  // "Draft" gives "Draft!", which differs and stays unverified, while typing "Ada" into an empty
  // field reads back as "Ada". A write that is accepted but ignored leaves "Draft" and is
  // unverified too.
  const Case cases[] = {
      {"shows the text",
       nullptr,
       "Final \xF0\x9F\x98\x80",
       {{"method", "value"}, {"delivery", "delivered_verified"}},
       "Final \xF0\x9F\x98\x80"},
      {"an empty text", nullptr, "", {{"method", "value"}, {"delivery", "delivered_verified"}}, ""},
      {"shows something else",
       [](sim::Desktop& d) { d.node("title")->writeRules["AXValue"] = {sim::WriteMode::Ignore}; },
       "Final",
       {{"method", "value"}, {"delivery", "delivered_unverified"}},
       "Draft"},
      {"refuses the value: typed",
       [](sim::Desktop& d) { d.node("title")->writeRules["AXValue"] = {sim::WriteMode::Refuse}; },
       "!",
       {{"method", "typed"}, {"delivery", "delivered_unverified"}},
       "Draft!"},
      {"refuses the value, typed into an empty field: read back",
       [](sim::Desktop& d) {
         d.node("title")->writeRules["AXValue"] = {sim::WriteMode::Refuse};
         d.node("title")->attributes["AXValue"] = platform::Value("");
       },
       "Ada",
       {{"method", "typed"}, {"delivery", "delivered_verified"}},
       "Ada"},
      {"refuses the value and the focus: nothing typed",
       [](sim::Desktop& d) {
         // Closes both ways in: the value is refused and the focus cannot be set. The focus is put
         // on "body", where keys typed regardless would end up.
         d.node("title")->writeRules["AXValue"] = {sim::WriteMode::Refuse};
         d.node("title")->settable.erase("AXFocused");
         d.focusNode(*d.find("body"));
       },
       "!",
       {{"error", "NOT_EDITABLE"},
        {"message", "the field refuses the text and does not take the keyboard focus; nothing was changed"},
        {"delivery", "not_delivered"}},
       "Draft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    if (c.setup) c.setup(desktop());
    EXPECT_EQ(withoutFrame(send(onElement("setText", "title", {{"text", c.text}}))), c.reply);
    // The optional is read without a check, so each case has to give a value for the title.
    EXPECT_EQ(desktop().attribute("title", "AXValue"), platform::Value(*c.titleAfter));
    // No case may let text stray into the neighbouring field.
    EXPECT_EQ(desktop().attribute("body", "AXValue"), platform::Value(""));
  }
}

TEST_F(PressSetTextTest, SetTextMovesTheFocusOnlyToType) {
  // Focusing a field brings its window forward, as GTK 3 does.
  auto focusTakesFront = [](sim::Desktop& d) {
    // Writing the focus makes the editor come to the front at once, so a needless focus write
    // would show as a change of the front application.
    d.node("title")->onWrite.emplace("AXFocused", sim::after(0, {sim::activate(kEditor)}));
  };
  struct Case {
    const char* what;
    bool refuseValue;
    Json reply;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {"the field takes the value", false, {{"method", "value"}}, {"title:AXValue"}},
      {"it refuses the value: focused, then typed",
       true,
       {{"method", "typed"}, {"frontTaken", true}, {"restored", true}},
       {"title:AXValue", "title:AXFocused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(actingScene());
    focusTakesFront(desktop());
    if (c.refuseValue) desktop().node("title")->writeRules["AXValue"] = {sim::WriteMode::Refuse};
    Json request = onElement("setText", "title", {{"text", "new"}});
    desktop().clearLogs();
    Json reply = send(request);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    // Only the listed keys are compared, so the tables can leave out "delivery". An unexpected
    // "frontTaken" would slip through here, which is why its absence is checked separately.
    for (auto& [key, value] : c.reply.items()) EXPECT_EQ(reply[key], value) << key;
    if (!c.reply.contains("frontTaken")) {
      EXPECT_FALSE(reply.contains("frontTaken")) << reply.dump();
    }
    std::vector<std::string> writes;
    for (const sim::Received& w : desktop().writes()) writes.push_back(w.nodeName + ":" + w.name);
    EXPECT_EQ(writes, c.writes);
    // Terminal is in front in both cases for different reasons: the value write never disturbed
    // it, and after typing it was put back.
    EXPECT_EQ(front(), kTerminal);
  }
}

// Keys typed into a button press it at the first space: a control that
// acts on keys and refuses the value gets nothing typed.
TEST_F(PressSetTextTest, SetTextTypesNothingIntoControlsThatActOnKeys) {
  for (const char* role : {"AXButton", "AXCheckBox", "AXRadioButton", "AXLink", "AXMenuItem"}) {
    SCOPED_TRACE(role);
    // The focus can be set on this control, so the refusal must come from its role and not from a
    // failed attempt to focus it.
    loadWith(NodeSpec(role).named("x").title("X").at(400, 10, 50, 20).action("AXPress").canSet("AXFocused"));
    Json request = onElement("setText", "x", {{"text", "a b"}});
    desktop().clearLogs();
    EXPECT_EQ(withoutFrame(send(request)),
              (Json{{"error", "NOT_EDITABLE"},
                    {"message",
                     "the element takes no text: keys typed into it act on it (a space presses a button); nothing "
                     "was changed"},
                    {"delivery", "not_delivered"}}));
    // The value is tried first, even on a button. The focus is not written after that, so nothing
    // was prepared for typing.
    EXPECT_EQ(writes(), std::vector<std::string>{"x:AXValue"});
    EXPECT_TRUE(performed().empty());
    EXPECT_TRUE(events(Kind::Key).empty());
  }
}

TEST_F(PressSetTextTest, SetTextLeavesPasswordFieldsAlone) {
  // The refusal comes earlier than for a button: here not even the value write is attempted.
  Json request = onElement("setText", "pin", {{"text", "1234"}});
  desktop().clearLogs();
  Json reply = send(request);
  EXPECT_EQ(withoutFrame(reply), (Json{{"error", "SECURE_FIELD"},
                                       {"message", "a password field: the user types it"},
                                       {"delivery", "not_delivered"}}));
  EXPECT_TRUE(writes().empty());  // not even the focus moved
  EXPECT_TRUE(events(Kind::Key).empty());
}

TEST_F(PressSetTextTest, ABoundSetTextWhoseWriteFailsIsNotTyped) {
  Json token = bind("title");
  // Set after the token is made. It changes how the next write is answered but not what the field
  // holds, so the token still matches and the request gets as far as the write.
  desktop().node("title")->writeRules["AXValue"] = {sim::WriteMode::Refuse};
  Json reply = send(
      onElement("setText", "title",
                {{"text", "x"}, {"targetToken", token["targetToken"]}, {"windowId", token["windowId"]}}));
  EXPECT_EQ(reply["error"], "ACTION_UNCERTAIN");
  EXPECT_EQ(reply["delivery"], "uncertain");
  EXPECT_TRUE(events(Kind::Key).empty());
}

// A menu item whose press opens a dialog: GTK 3 runs it inside the call,
// and the application then answers nothing until it closes.
TEST_F(PressSetTextTest, APressThatLeavesTheAppInADialogsLoopIsUncertainAndKeysAreRefused) {
  struct Case {
    const char* what;
    bool opensWindow;
    bool hangs;
    Json reply;
  };
  // Neither sign is enough alone. A new window with an application that still answers is an
  // ordinary result, and silence without a window counts as a slow action. Only both together make
  // the press uncertain, and the reply then names the window.
  const Case cases[] = {
      {"a window opens, the app answers on", true, false,
       {{"action", "AXPress"}, {"delivery", "delivered_unverified"}}},
      {"the app stops answering, no window: a slow action", false, true,
       {{"action", "AXPress"}, {"delivery", "delivered_unverified"}}},
      {"a window opens and the app stops answering", true, true,
       {{"action", "AXPress"},
        {"window", "Save As"},
        {"error", "ACTION_UNCERTAIN"},
        {"message",
         "the press opened the window \"Save As\" and the application runs it inside the press: it answers "
         "nothing until that window closes (observe names it; keys and typing are refused meanwhile, since one "
         "could hang the application); ask the user to close it, and choose such items by their shortcut with "
         "\"key\""},
        {"delivery", "uncertain"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<sim::Effect> effects;
    if (c.opensWindow) {
      sim::ExtraWindow dialog;
      dialog.info.number = 77;
      dialog.info.title = "Save As";
      dialog.info.ownerPid = kEditor;
      dialog.info.layer = 0;
      effects.push_back(sim::addWindow(dialog, true));
    }
    if (c.hangs) effects.push_back(sim::setHung(kEditor, true));
    // The effects are tied to the press itself, so the window and the silence appear as its
    // consequence and not before it.
    loadWith(NodeSpec("AXMenuItem").named("x").title("Save As...").at(400, 10, 50, 20).action("AXPress").on(
        "AXPress", sim::after(0, effects)));
    EXPECT_EQ(withoutFrame(send(onElement("press", "x"))), c.reply);
    // Keeps the records of the press apart from those of the keys sent next.
    desktop().clearLogs();
    const Json keys[] = {{{"cmd", "key"}, {"pid", kEditor}, {"keys", {"escape"}}},
                         {{"cmd", "type"}, {"pid", kEditor}, {"text", "lost"}}};
    for (const Json& request : keys) {
      Json reply = send(request);
      // The two refusals must say "not_delivered", unlike the press before them: the state is
      // recognised before a key is sent, so nothing can have arrived.
      if (c.opensWindow && c.hangs) {
        EXPECT_EQ(reply["error"], "EVENT_FAILED") << reply.dump();
        EXPECT_EQ(reply["delivery"], "not_delivered");
        EXPECT_EQ(reply["message"],
                  "the application does not answer while its window \"Save As\" is open, perhaps a dialog run "
                  "inside the call that opened it: a key now could hang the application; nothing was sent (ask "
                  "the user to close it)");
      } else if (!c.hangs) {
        EXPECT_EQ(reply["ok"], true) << reply.dump();
      }
    }
    // Once the dialog is closed and the application answers, keys go again.
    if (c.opensWindow && c.hangs) {
      EXPECT_TRUE(events(Kind::Key).empty());
      // Both effects are undone, the window by its number 77, before a key is tried again. This
      // shows that the refusal follows the present state and is not remembered from the failed
      // press.
      desktop().apply(sim::removeWindow(77));
      desktop().apply(sim::setHung(kEditor, false));
      EXPECT_EQ(send(keys[0])["ok"], true);
    }
  }
}

}  // namespace
}  // namespace tamsel::input
