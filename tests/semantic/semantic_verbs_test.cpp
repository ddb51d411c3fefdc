// The "semantic" command: its frame, the toggle, expansion, menu and
// stepping verbs, and the rule for a changing call that fails.

#include "main/semantic/semantic_verbs.h"

#include <gtest/gtest.h>

#include "main/binding/tokens.h"
#include "tests/semantic/semantic_kit.h"

namespace tamsel::semantic {
namespace {

using namespace tamsel::testing;
using platform::AXStatus;
using sim::after;
using sim::NodeSpec;

// The press has no behaviour attached, so tests that expect a verified check rely on the simulated
// desktop switching the value itself. AXValue is not declared settable, which leaves AXPress as
// the only way to change the box. Boxes in one scene share the same frame; that does no harm,
// because the verbs address an element by its index in the observation and not by position.
NodeSpec box(const char* name, int value) {
  return NodeSpec("AXCheckBox").named(name).title(name).value(value).at(20, 20, 120, 20).action("AXPress");
}

NodeSpec radio(const char* name, int value) {
  return NodeSpec("AXRadioButton").named(name).title(name).value(value).at(20, 60, 120, 20).action("AXPress");
}

// Each row gives the raw request, then the budget and interval expected from it. Whole numbers out
// of range are pulled to the nearest limit: 50 becomes 100 and 60000 becomes 10000 for the budget,
// 1 becomes 10 and 2000 becomes 500 for the interval. A whole float such as 400.0 counts as a
// number, while the string "400" and the fractional 12.5 fall back to the defaults 1500 and 40.
TEST(SemanticBudget, BudgetAndIntervalAreClampedWithDefaults) {
  struct Case {
    Json request;
    long long budget, interval;
  };
  const Case cases[] = {
      {Json::object(), 1500, 40},
      {{{"budgetMs", 50}, {"intervalMs", 1}}, 100, 10},
      {{{"budgetMs", 60000}, {"intervalMs", 2000}}, 10000, 500},
      {{{"budgetMs", 400.0}, {"intervalMs", 25}}, 400, 25},
      {{{"budgetMs", "400"}, {"intervalMs", 12.5}}, 1500, 40},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(budgetMs(c.request), c.budget) << c.request;
    EXPECT_EQ(intervalMs(c.request), c.interval) << c.request;
  }
}

class SemanticVerbsTest : public SemanticTest {};

TEST_F(SemanticVerbsTest, ASmallBudgetAlsoShortensTheReadSlice) {
  load(windowWith({box("wifi", 0)}));
  ASSERT_EQ(verb("check", "wifi", {{"budgetMs", 400}}).reply["delivery"], "delivered_verified");
  // Guards against an empty pass: without it the loop would succeed even if no timeout had been
  // recorded for the node under test.
  bool sawSlice = false;
  for (const auto& t : desktop().timeouts()) {
    EXPECT_LE(t.seconds, 1.5f);
    if (t.nodeName == "wifi") {
      // A budget of 400 ms must cap a single read on the element at 0.4 s, below the 1.5 s ceiling
      // checked for every timeout above. The small addend absorbs float rounding.
      EXPECT_LE(t.seconds, 0.4f + 1e-6f);
      sawSlice = true;
    }
  }
  EXPECT_TRUE(sawSlice);
}

TEST_F(SemanticVerbsTest, ElementChecksComeBeforeTheVerb) {
  load(windowWith({NodeSpec("AXTextField").named("pw").sub("AXSecureTextField").at(10, 10, 100, 20),
                   box("gone", 0), box("wifi", 0)}));
  struct Case {
    const char* verb;
    const char* node;
    const char* code;
    const char* message;
  };
  // The first row pairs an unknown verb with a password field, so its SECURE_FIELD answer proves
  // that the element is checked before the verb is looked up. "Check" shows that verbs are
  // case-sensitive, and the empty verb leaves a message that ends in a space.
  const Case cases[] = {
      {"frobnicate", "pw", "SECURE_FIELD", "a password field is left to the user"},
      {"check", "pw", "SECURE_FIELD", "a password field is left to the user"},
      {"frobnicate", "wifi", "NOT_SUPPORTED", "unknown verb frobnicate"},
      {"Check", "wifi", "NOT_SUPPORTED", "unknown verb Check"},
      {"", "wifi", "NOT_SUPPORTED", "unknown verb "},
  };
  for (const auto& c : cases) {
    Outcome o = verb(c.verb, c.node);
    EXPECT_EQ(o.code(), c.code) << c.verb << " on " << c.node;
    EXPECT_EQ(o.message(), c.message) << c.verb << " on " << c.node;
    EXPECT_EQ(o.delivery(), "not_delivered");
  }
  // The verb helper cannot be used here because it observes the node afresh. The node has to
  // disappear between the observation and the command, so that element 0 still exists in the
  // snapshot but no longer in the interface.
  observeNodes({"gone"});
  desktop().apply(sim::removeNode("gone"));
  Outcome o = run({{"cmd", "semantic"}, {"pid", kApp}, {"element", 0}, {"verb", "check"}});
  EXPECT_EQ(o.code(), "ELEMENT_GONE");
  EXPECT_EQ(o.message(), "the element is no longer in the interface; observe again");
  EXPECT_TRUE(changeList().empty());
}

TEST_F(SemanticVerbsTest, ToggleVerbsRefuseOrAnswerAlreadyWithoutSendingAnything) {
  load(windowWith({box("on", 1), box("off", 0), box("mixed", 2), radio("radio-on", 1), radio("radio-off", 0),
                   NodeSpec("AXButton").named("button").title("OK").at(10, 300, 80, 24).action("AXPress"),
                   NodeSpec("AXCheckBox").named("inert").value(0).at(10, 330, 80, 24),
                   NodeSpec("AXRadioButton").named("tab").sub("AXTabButton").value(0).canSet("AXValue")}));
  struct Case {
    const char* verb;
    const char* node;
    const char* code;  // "" for the already form
    const char* message;
  };
  // A value of 2 is neither on nor off, so even "check" is refused instead of guessing. The radio
  // rule comes before the already test: "uncheck" on radio-off is refused although it is off,
  // while "check" on radio-on answers already. The tab has a settable AXValue and still counts as
  // neither pressable nor settable, unlike the plain check box that the next test writes to.
  const Case cases[] = {
      {"check", "on", "", ""},
      {"uncheck", "off", "", ""},
      {"check", "button", "NOT_SUPPORTED", "check works on check boxes, switches and radio buttons"},
      {"toggle", "mixed", "STATE_UNKNOWN", "the current state cannot be read; nothing was changed"},
      {"check", "mixed", "STATE_UNKNOWN", "the current state cannot be read; nothing was changed"},
      {"toggle", "radio-on", "NOT_SUPPORTED", "a radio button is turned off by choosing another one"},
      {"uncheck", "radio-off", "NOT_SUPPORTED", "a radio button is turned off by choosing another one"},
      {"check", "radio-on", "", ""},
      {"check", "inert", "NOT_SUPPORTED", "this control can be neither pressed nor set"},
      {"check", "tab", "NOT_SUPPORTED", "this control can be neither pressed nor set"},
  };
  for (const auto& c : cases) {
    Outcome o = verb(c.verb, c.node);
    // For the already rows this also asserts success, since code() gives an empty string when
    // nothing was thrown.
    EXPECT_EQ(o.code(), c.code) << c.verb << " on " << c.node;
    EXPECT_EQ(o.delivery(), "not_delivered") << c.verb << " on " << c.node;
    if (*c.code) {
      EXPECT_EQ(o.message(), c.message) << c.verb << " on " << c.node;
    } else {
      // Of the three nodes that reach this branch, on, off and radio-on, only "off" is unchecked.
      // The whole reply is compared, so an extra or missing field fails as well.
      bool on = std::string(c.node) != "off";
      EXPECT_EQ(o.reply, (Json{{"verb", c.verb},
                               {"already", true},
                               {"delivery", "not_delivered"},
                               {"how", "none"},
                               {"state", {{"checked", on}}}}));
    }
  }
  // One scene serves all the rows, so a single look at the end covers every refusal and every
  // already answer.
  EXPECT_TRUE(changeList().empty());
}

TEST_F(SemanticVerbsTest, TogglePressesOrSetsAndVerifiesTheNewState) {
  load(windowWith({box("wifi", 0), radio("dark", 0),
                   NodeSpec("AXCheckBox").named("settable").value(1).canSet("AXValue").at(10, 200, 80, 20)}));
  EXPECT_EQ(verb("check", "wifi").reply, (Json{{"verb", "check"},
                                               {"how", "AXPress"},
                                               {"delivery", "delivered_verified"},
                                               {"state", {{"checked", true}}}}));
  EXPECT_EQ(verb("toggle", "dark").reply["state"], (Json{{"checked", true}}));
  // This box offers no AXPress, so the verb has to fall back to writing AXValue.
  Json set = verb("uncheck", "settable").reply;
  EXPECT_EQ(set["how"], "AXValue");
  EXPECT_EQ(set["delivery"], "delivered_verified");
  EXPECT_EQ(changeList(), (std::vector<std::string>{"wifi:AXPress", "dark:AXPress", "settable:AXValue"}));
  // The written value must be the integer 0, not a boolean; the expansion verbs, in contrast,
  // write a boolean to AXExpanded.
  EXPECT_EQ(desktop().writes().back().value, platform::Value(int64_t{0}));
}

TEST_F(SemanticVerbsTest, PollingDecidesTheDeliveryOfAToggle) {
  // The press is accepted at once but the value turns to 1 only after `delay` seconds of simulated
  // time. With 0.5 s the change falls inside the default budget of 1500 ms; with 60 s it lies far
  // beyond the 300 ms given to "never".
  auto lateBox = [](const char* name, double delay) {
    return NodeSpec("AXCheckBox")
        .named(name)
        .value(0)
        .at(10, 10, 80, 20)
        .on("AXPress", after(delay, {sim::setAttr("", "AXValue", platform::Value(int64_t{1}))}));
  };
  load(windowWith({lateBox("late", 0.5), lateBox("never", 60),
                   NodeSpec("AXCheckBox")
                       .named("blind")
                       .value(0)
                       .at(10, 40, 80, 20)
                       .on("AXPress", after(0, {sim::setError("", "AXValue", AXStatus::CannotComplete)}))}));
  EXPECT_EQ(verb("check", "late").reply["delivery"], "delivered_verified");
  Outcome tooShort = verb("check", "never", {{"budgetMs", 300}});
  EXPECT_EQ(tooShort.code(), "STATE_NOT_REACHED");
  EXPECT_EQ(tooShort.message(), "the control did not reach the wanted state; observe before continuing");
  // The state in the failure is what the control still shows, unchecked, and the delivery is
  // uncertain because the press was sent and may yet take effect.
  EXPECT_EQ(tooShort.failure->extra, (Json{{"delivery", "uncertain"}, {"state", {{"checked", false}}}}));
  Json blind = verb("check", "blind").reply;
  // After the press AXValue can no longer be read, so nothing confirms or contradicts the change.
  // That is a reply and not a failure, and its checked state is the wanted one, not a reading.
  EXPECT_EQ(blind["delivery"], "delivered_unverified");
  EXPECT_EQ(blind["state"], (Json{{"checked", true}}));
}

// A failed changing call: a status that shows the call was refused before it
// reached the app is not delivered, bound or not; any other is uncertain, and
// on a bound request says nothing more. Either way the token is used up.
TEST_F(SemanticVerbsTest, AFailedChangingCallFollowsTheCallFailureRule) {
  struct Case {
    AXStatus status;
    const char* code;
    const char* message;         // unbound
    const char* boundMessage;    // with a token
    const char* delivery;
  };
  const Case cases[] = {
      {AXStatus::AttributeUnsupported, "NOT_SUPPORTED", "the app refused the action (-25205); nothing was changed",
       "the app refused the action (-25205); nothing was changed", "not_delivered"},
      {AXStatus::ActionUnsupported, "NOT_SUPPORTED", "the app refused the action (-25206); nothing was changed",
       "the app refused the action (-25206); nothing was changed", "not_delivered"},
      {AXStatus::IllegalArgument, "NOT_SUPPORTED", "the app refused the action (-25201); nothing was changed",
       "the app refused the action (-25201); nothing was changed", "not_delivered"},
      {AXStatus::NotImplemented, "NOT_SUPPORTED", "the app refused the action (-25208); nothing was changed",
       "the app refused the action (-25208); nothing was changed", "not_delivered"},
      {AXStatus::APIDisabled, "NOT_SUPPORTED", "the app refused the action (-25211); nothing was changed",
       "the app refused the action (-25211); nothing was changed", "not_delivered"},
      {AXStatus::InvalidUIElement, "ELEMENT_GONE", "the element vanished; observe again",
       "the element vanished; observe again", "not_delivered"},
      {AXStatus::Failure, "ACTION_UNCERTAIN",
       "the app answered -25200 after the action was sent; observe before continuing", "", "uncertain"},
      {AXStatus::CannotComplete, "ACTION_UNCERTAIN",
       "the app answered -25204 after the action was sent; observe before continuing", "", "uncertain"},
  };
  // A bound request with an uncertain outcome carries no delivery in its extra fields, so the
  // delivery is then derived from the failure code. This lets both forms be compared with the same
  // column.
  auto deliveryOf = [](const Outcome& o) { return o.delivery().empty() ? deliveryFor(o.code()) : o.delivery(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::code(c.status));
    for (bool bound : {false, true}) {
      SCOPED_TRACE(bound ? "bound" : "unbound");
      // Loading again for each of the sixteen combinations resets the process state, so no token
      // or snapshot from one round can influence the next. The nodes must therefore be observed
      // again after it.
      load(windowWith({box("refuses", 0).actionError("AXPress", c.status)}));
      observeNodes({"refuses"});
      Json request{{"cmd", "semantic"}, {"pid", kApp}, {"element", 0}, {"verb", "check"}};
      if (bound) {
        // The token is issued for element 0 of the latest observation, so the observation has to
        // come first. The request then carries both the token and the window id from that reply.
        Json token = run({{"cmd", "elementTarget"}, {"pid", kApp}, {"element", 0}}).reply;
        ASSERT_TRUE(token["targetToken"].is_string());
        request["targetToken"] = token["targetToken"];
        request["windowId"] = token["windowId"];
      }
      Outcome o = run(request);
      EXPECT_EQ(o.code(), c.code);
      EXPECT_EQ(o.message(), bound ? c.boundMessage : c.message);
      EXPECT_EQ(deliveryOf(o), c.delivery);
      if (bound) {
        // The conversion to std::string makes this a comparison of text; two plain char pointers
        // would be compared by address. An uncertain bound failure must have an empty object here,
        // not merely lack a delivery.
        const Json extra = c.delivery == std::string("uncertain") ? Json::object() : Json{{"delivery", c.delivery}};
        EXPECT_EQ(o.failure->extra, extra);
        EXPECT_EQ(run(request).code(), "TARGET_CHANGED");  // the token is used up
        EXPECT_TRUE(binding::bindingTables().boundTargets.empty());
      }
    }
  }
}

TEST_F(SemanticVerbsTest, ABoundRequestWhoseCallFailedMayNotBeRepeated) {
  load(windowWith({box("refuses", 0).actionError("AXPress", AXStatus::Failure), box("wifi", 0)}));
  // Each call observes its node alone, so that node becomes element 0 and the same request body
  // fits both nodes. Only the two fields to merge into the request are returned.
  auto bind = [&](const char* node) {
    observeNodes({node});
    Json bound = run({{"cmd", "elementTarget"}, {"pid", kApp}, {"element", 0}}).reply;
    return Json{{"targetToken", bound["targetToken"]}, {"windowId", bound["windowId"]}};
  };
  Json token = bind("refuses");
  ASSERT_TRUE(token["targetToken"].is_string());
  Json request{{"cmd", "semantic"}, {"pid", kApp}, {"element", 0}, {"verb", "check"}};
  request.update(token);
  Outcome failed = run(request);
  EXPECT_EQ(failed.code(), "ACTION_UNCERTAIN");
  EXPECT_EQ(failed.message(), "");
  EXPECT_EQ(failed.failure->extra, Json::object());
  // The identical request is refused the second time, so a caller that got an uncertain answer
  // cannot press twice by simply retrying.
  EXPECT_EQ(run(request).code(), "TARGET_CHANGED");

  Json ok = bind("wifi");
  Json good{{"cmd", "semantic"}, {"pid", kApp}, {"element", 0}, {"verb", "check"}};
  good.update(ok);
  EXPECT_EQ(run(good).reply["delivery"], "delivered_verified");
  // A different verb is tried with the spent token, showing that a token covers one successful
  // call and not one call per verb.
  good["verb"] = "uncheck";
  EXPECT_EQ(run(good).code(), "TARGET_CHANGED");  // the token is used up
}

TEST_F(SemanticVerbsTest, ExpansionVerbsChooseTheirMechanismInOrder) {
  // The row offers both a settable AXExpanded and AXPress, and the attribute must win. The
  // triangle has only its value to show its state and a press to change it. "fixed" has a readable
  // state but no way to change it; "unknown" can be pressed but shows no state, so a press might
  // do the opposite of what was asked. "stuck" accepts the write and ignores it.
  load(windowWith(
      {NodeSpec("AXRow").named("row").attr("AXExpanded", false).canSet("AXExpanded").action("AXPress"),
       NodeSpec("AXGroup").named("section").attr("AXDisclosing", true).canSet("AXDisclosing"),
       NodeSpec("AXDisclosureTriangle")
           .named("triangle")
           .value(0)
           .action("AXPress")
           .on("AXPress", after(0.1, {sim::setAttr("", "AXValue", platform::Value(int64_t{1}))})),
       NodeSpec("AXRow").named("fixed").attr("AXExpanded", false),
       NodeSpec("AXRow").named("unknown").action("AXPress"),
       NodeSpec("AXRow")
           .named("stuck")
           .attr("AXExpanded", true)
           .canSet("AXExpanded")
           .writeRule("AXExpanded", {sim::WriteMode::Ignore})}));
  EXPECT_EQ(verb("expand", "row").reply, (Json{{"verb", "expand"},
                                               {"how", "AXExpanded"},
                                               {"delivery", "delivered_verified"},
                                               {"state", {{"expanded", true}}}}));
  EXPECT_EQ(verb("collapse", "section").reply["how"], "AXDisclosing");
  EXPECT_EQ(verb("expand", "triangle").reply["how"], "AXPress");
  // The first expand left the value at 1, so the second one finds the triangle open and has
  // nothing to press.
  EXPECT_EQ(verb("expand", "triangle").reply["already"], true);
  EXPECT_EQ(desktop().writes().front().value, platform::Value(true));

  struct Case {
    const char* verb;
    const char* node;
    const char* code;
    const char* message;
  };
  const Case refusals[] = {
      {"expand", "fixed", "NOT_SUPPORTED", "this element cannot be opened or closed"},
      {"collapse", "unknown", "STATE_UNKNOWN", "whether it is open cannot be read; nothing was changed"},
  };
  for (const auto& c : refusals) {
    Outcome o = verb(c.verb, c.node);
    EXPECT_EQ(o.code(), c.code);
    EXPECT_EQ(o.message(), c.message);
  }
  // The write itself succeeds, so only polling the state reveals the failure; the short budget
  // limits how long that takes.
  Outcome stuck = verb("collapse", "stuck", {{"budgetMs", 200}});
  EXPECT_EQ(stuck.code(), "STATE_NOT_REACHED");
  EXPECT_EQ(stuck.message(), "it did not open or close as asked; observe before continuing");
  EXPECT_EQ(stuck.delivery(), "uncertain");
}

// Open and closed differ only in the menu's own size, 120x60 against 0x0. The item keeps its full
// frame in both cases, so its size says nothing about whether the menu is showing.
NodeSpec menuOf(const char* name, bool open) {
  return NodeSpec("AXMenu")
      .named(name)
      .at(100, 100, open ? 120 : 0, open ? 60 : 0)
      .action("AXCancel")
      .child(NodeSpec("AXMenuItem").title("Copy").at(100, 100, 120, 20).action("AXPress"));
}

TEST_F(SemanticVerbsTest, ShowMenuReportsWhetherTheMenuOpened) {
  load(windowWith({NodeSpec("AXButton")
                       .named("more")
                       .at(10, 10, 30, 20)
                       .on("AXShowMenu", after(0.1, {sim::openMenu("more-menu", {{40, 10}, {120, 60}})}))
                       .child(menuOf("more-menu", false)),
                   NodeSpec("AXButton").named("dud").at(10, 40, 30, 20).action("AXShowMenu"),
                   NodeSpec("AXButton").named("plain").at(10, 70, 30, 20).action("AXPress")}));
  EXPECT_EQ(verb("show_menu", "plain").message(), "this element has no menu");
  // The action is accepted but no menu appears within 200 ms. Unlike a toggle that misses its
  // state, this is reported as an unverified delivery with menuOpen false, not as a failure.
  Json dud = verb("show_menu", "dud", {{"budgetMs", 200}}).reply;
  EXPECT_EQ(dud, (Json{{"verb", "show_menu"},
                       {"how", "AXShowMenu"},
                       {"delivery", "delivered_unverified"},
                       {"state", {{"menuOpen", false}}}}));
  EXPECT_EQ(verb("show_menu", "more").reply["state"], (Json{{"menuOpen", true}}));
  // Relies on the menu left open by the call before it, so these two must stay in this order. The
  // change list below confirms that the refused second call sent no action.
  Outcome again = verb("show_menu", "more");
  EXPECT_EQ(again.code(), "MENU_ALREADY_OPEN");
  EXPECT_EQ(again.message(), "a menu is already open; deal with it first");
  EXPECT_EQ(changeList(), (std::vector<std::string>{"dud:AXShowMenu", "more:AXShowMenu"}));
}

TEST_F(SemanticVerbsTest, SteppingVerbsCompareTheValueText) {
  auto stepper = [](const char* name) {
    return NodeSpec("AXIncrementor").named(name).value(int64_t{3}).at(10, 10, 60, 20);
  };
  // "size" goes from 3 to 4 shortly after the action, which verifies the step. "stuck" takes the
  // action but stays at 3, so the step counts as not reached. "blind" has no value to compare
  // before and after, which leaves the delivery unverified. "none" has a value but no stepping
  // action and is refused.
  load(windowWith(
      {stepper("size").on("AXIncrement",
                          after(0.05, {sim::setAttr("", "AXValue", platform::Value(int64_t{4}))})),
       stepper("stuck").action("AXDecrement"),
       NodeSpec("AXSlider").named("blind").at(10, 40, 60, 20).action("AXIncrement"), stepper("none")}));
  EXPECT_EQ(verb("increment", "size").reply,
            (Json{{"verb", "increment"}, {"how", "AXIncrement"}, {"delivery", "delivered_verified"}}));
  Outcome stuck = verb("decrement", "stuck", {{"budgetMs", 150}});
  EXPECT_EQ(stuck.code(), "STATE_NOT_REACHED");
  EXPECT_EQ(stuck.message(), "the value did not change; observe before continuing");
  EXPECT_EQ(verb("increment", "blind").reply["delivery"], "delivered_unverified");
  EXPECT_EQ(verb("increment", "none").message(), "this element cannot be stepped");
}

}  // namespace
}  // namespace tamsel::semantic
