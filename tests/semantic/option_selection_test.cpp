// The verb "select": matching an option by label, in lists and through the
// list a pop-up opens.

#include "main/semantic/option_selection.h"

#include <gtest/gtest.h>

#include "tests/semantic/semantic_kit.h"

namespace tamsel::semantic {
namespace {

using namespace tamsel::testing;
using platform::AXStatus;
using sim::after;
using sim::NodeSpec;

// Builds small simulated windows, runs "select" on one named control, and checks the reply or
// failure along with the actions and writes the application received. The fixture's helper
// observes the control afresh before each call, so calls in one test share just the desktop: a
// selection made or a list left open by one call is what the next one meets. Lists are chosen from
// by setting a selection or pressing an item, pop-ups by opening their menu, and combo boxes
// without a press by writing the value. The last test calls candidateLabel directly, without a
// command.
NodeSpec row(const char* name, const char* title, bool selected = false) {
  return NodeSpec("AXRow").named(name).title(title).attr("AXSelected", selected).canSet("AXSelected");
}

// Has a press action but no scripted effect, so pressing it leaves the control's shown value
// alone; choosing() adds that effect.
NodeSpec item(const char* title) {
  return NodeSpec("AXMenuItem").title(title).at(0, 0, 100, 20).action("AXPress");
}

class OptionSelectionTest : public SemanticTest {
 protected:
  // A null value still goes into the request under "value", so the null case tests a key that is
  // present but holds null.
  Outcome select(const char* node, Json value) { return verb("select", node, {{"value", value}}); }
};

TEST_F(OptionSelectionTest, LabelsMatchExactlyFirstThenIgnoringCase) {
  // "Large" and "large" differ by case alone, so each exact spelling finds one row while "LARGE"
  // has no exact match and two folded ones. " Medium " carries spaces to show that labels are
  // trimmed.
  load(windowWith(
      {NodeSpec("AXList")
           .named("sizes")
           .child(row("big", "Large"))
           .child(row("small", "large"))
           .child(row("medium", " Medium ")),
       NodeSpec("AXList").named("langs").child(row("fr", "Français")).child(row("de", "Deutsch"))}));
  // An empty code marks a success, and then "selected" names the row that must be written;
  // otherwise code and message describe the refusal.
  struct Case {
    const char* list;
    Json value;
    const char* code;
    const char* message;
    const char* selected;
  };
  // "medium\n" is trimmed to "medium", has no exact match, and then finds the single row that
  // matches without case. A value of blanks trims to nothing and is refused just like null.
  const Case cases[] = {
      {"sizes", "Large", "", "", "big"},
      {"sizes", "large", "", "", "small"},
      {"sizes", "LARGE", "AMBIGUOUS_OPTION", "2 options are called that", ""},
      {"sizes", "medium\n", "", "", "medium"},
      {"sizes", "   ", "OPTION_REQUIRED", "which option?", ""},
      {"sizes", nullptr, "OPTION_REQUIRED", "which option?", ""},
      {"langs", "français", "", "", "fr"},
      {"langs", "Francais", "OPTION_NOT_FOUND", "no such option", ""},  // case folds, diacritics do not
  };
  for (const auto& c : cases) {
    // Clears the log but not the rows' selection. Each row is chosen at most once in the table, so
    // no case runs into the "already" answer.
    desktop().clearLogs();
    Outcome o = select(c.list, c.value);
    EXPECT_EQ(o.code(), c.code) << c.value;
    if (*c.code) {
      EXPECT_EQ(o.message(), c.message) << c.value;
      EXPECT_EQ(o.delivery(), "not_delivered");
      // A refused label must be rejected before anything is sent to the application.
      EXPECT_TRUE(changeList().empty());
    } else {
      // Compares the whole reply, so an extra key such as "already" would fail as well.
      EXPECT_EQ(o.reply,
                (Json{{"verb", "select"}, {"how", "AXSelected"}, {"delivery", "delivered_verified"}}));
      EXPECT_EQ(changeList(), (std::vector<std::string>{std::string(c.selected) + ":AXSelected"}));
    }
  }
}

TEST_F(OptionSelectionTest, ContainerPathChoosesTheRowAndItsMechanism) {
  // The row has no title and its AXSelected is not settable. Its label has to come from the text
  // two levels down, and its selection has to go through the container.
  auto textRow = [](const char* name, const char* text, bool selected) {
    return NodeSpec("AXRow")
        .named(name)
        .attr("AXSelected", selected)
        .child(NodeSpec("AXCell").child(NodeSpec("AXStaticText").value(text)));
  };
  // Each container allows a different route: the table accepts AXSelectedRows, the radio buttons
  // accept a press, and the fixed list accepts neither.
  load(windowWith({NodeSpec("AXTable")
                       .named("accounts")
                       .canSet("AXSelectedRows")
                       .child(textRow("work", "Work", true))
                       .child(textRow("home", "Home", false)),
                   NodeSpec("AXRadioGroup")
                       .named("theme")
                       .child(NodeSpec("AXRadioButton").title("Light").value(0).action("AXPress"))
                       .child(NodeSpec("AXRadioButton").title("Dark").value(1).action("AXPress")),
                   NodeSpec("AXList").named("fixed").child(NodeSpec("AXStaticText").value("Only"))}));
  EXPECT_EQ(select("accounts", "Work").reply,
            (Json{{"verb", "select"}, {"already", true}, {"delivery", "not_delivered"}, {"how", "none"}}));
  // The row, its cell and its text all read "Home": one option, the row.
  Outcome home = select("accounts", "Home");
  // After a failure the reply is a null Json, and indexing it yields null, so the check fails and
  // prints the code and message instead of throwing.
  EXPECT_EQ(home.reply["how"], "AXSelectedRows") << home.code() << " " << home.message();
  // Must be an ASSERT: back() on an empty list of writes would be undefined.
  ASSERT_FALSE(desktop().writes().empty());
  // The write is addressed to the table, not to the row that was matched.
  EXPECT_EQ(desktop().writes().back().nodeName, "accounts");
  EXPECT_EQ(desktop().attribute("work", "AXSelected"), platform::Value(false))
      << "the selection was replaced";
  // Dark starts with value 1, so it counts as chosen; Light starts at 0 and needs the press.
  EXPECT_EQ(select("theme", "Dark").reply["already"], true);
  EXPECT_EQ(select("theme", "Light").reply["how"], "AXPress");
  EXPECT_EQ(select("fixed", "Only").message(), "this list does not let its items be selected");
}

TEST_F(OptionSelectionTest, StaticTextClimbsToItsRow) {
  // The row's own title, "Row 1", is not the wanted label. The match is the text inside the group,
  // which cannot be selected itself, so the write has to land on the enclosing row.
  load(windowWith({NodeSpec("AXTable").named("t").child(
      NodeSpec("AXRow")
          .named("r")
          .title("Row 1")
          .attr("AXSelected", false)
          .canSet("AXSelected")
          .child(NodeSpec("AXGroup").child(NodeSpec("AXStaticText").value("Large"))))}));
  EXPECT_EQ(select("t", "Large").reply["delivery"], "delivered_verified");
  EXPECT_EQ(changeList(), (std::vector<std::string>{"r:AXSelected"}));
}

TEST_F(OptionSelectionTest, OnlyTheTextOfARowMergesWithIt) {
  auto textRow = [](const char* name, const char* text) {
    return NodeSpec("AXRow")
        .named(name)
        .attr("AXSelected", false)
        .canSet("AXSelected")
        .child(NodeSpec("AXCell").child(NodeSpec("AXStaticText").value(text)));
  };
  // An outline: a row "Nested" whose child row is called the same.
  NodeSpec outer = textRow("outer", "Nested");
  outer.child(textRow("inner", "Nested"));
  // A row titled as its cell and text: still one option.
  NodeSpec titled = textRow("titled", "Kept").title("Kept");
  // A row and its cell both titled, no text inside (a toolkit's tree view): one option.
  NodeSpec cells =
      NodeSpec("AXRow").named("cells").title("Cellar").attr("AXSelected", false).canSet("AXSelected");
  cells.child(NodeSpec("AXCell").title("Cellar"));
  // A button inside a row, labelled as the row: an option of its own.
  NodeSpec withButton = textRow("withButton", "Go");
  withButton.child(NodeSpec("AXButton").title("Go").action("AXPress"));
  load(windowWith({NodeSpec("AXTable").named("tree").child(std::move(outer)),
                   NodeSpec("AXTable").named("plain").child(std::move(titled)).child(std::move(cells)),
                   NodeSpec("AXTable").named("buttons").child(std::move(withButton))}));
  struct Case {
    const char* list;
    const char* value;
    const char* code;
    const char* selected;
  };
  const Case cases[] = {
      {"tree", "Nested", "AMBIGUOUS_OPTION", ""},
      {"plain", "Kept", "", "titled"},
      {"plain", "Cellar", "", "cells"},
      {"buttons", "Go", "AMBIGUOUS_OPTION", ""},
  };
  for (const auto& c : cases) {
    desktop().clearLogs();
    Outcome o = select(c.list, c.value);
    EXPECT_EQ(o.code(), c.code) << c.value;
    if (*c.code) {
      EXPECT_EQ(o.message(), "2 options are called that") << c.value;
      EXPECT_TRUE(changeList().empty()) << c.value;
    } else {
      EXPECT_EQ(changeList(), (std::vector<std::string>{std::string(c.selected) + ":AXSelected"})) << c.value;
    }
  }
}

// A pop-up button whose menu opens on press and shows the chosen title.
NodeSpec popUp(const char* name, std::vector<NodeSpec> items, const char* shown = "Small") {
  // choosing() builds the same name to close the menu, so both must keep the "-menu" ending:
  // "size" gives "size-menu".
  std::string menuName = std::string(name) + "-menu";
  // A closed menu is in the tree with a 0x0 frame; the press on the button gives it a 100x80 one.
  // AXCancel is there so that select can close the list again.
  NodeSpec menu = NodeSpec("AXMenu").named(menuName).at(0, 30, 0, 0).action("AXCancel");
  for (auto& i : items) menu.child(std::move(i));
  return NodeSpec("AXPopUpButton")
      .named(name)
      .value(shown)
      .at(0, 0, 100, 24)
      .on("AXPress", after(0.05, {sim::openMenu(menuName, {{0, 30}, {100, 80}})}))
      .child(std::move(menu));
}

NodeSpec choosing(const char* control, const char* title) {
  NodeSpec i = item(title);
  // Both effects arrive 0.05 s after the press, so the new value is not there yet when the press
  // returns and has to be waited for.
  i.on("AXPress", after(0.05, {sim::setAttr(control, "AXValue", platform::Value(title)),
                               sim::closeMenu(std::string(control) + "-menu")}));
  return i;
}

TEST_F(OptionSelectionTest, PopUpOpensItsListChoosesAndChecksTheShownValue) {
  // This item has no title, only a text child, so its label must be read from below it. Its press
  // changes the shown value but does not itself close the list.
  NodeSpec labelled = NodeSpec("AXMenuItem").at(0, 0, 100, 20).child(NodeSpec("AXStaticText").value("Huge"));
  labelled.on("AXPress", after(0.05, {sim::setAttr("labelled", "AXValue", platform::Value("Huge"))}));
  // The shown value " Small " is padded, so the "already" answer below depends on trimming it
  // before the comparison.
  load(windowWith({popUp("size", {choosing("size", "Small"), choosing("size", "Large")}, " Small "),
                   popUp("labelled", {std::move(labelled)})}));
  EXPECT_EQ(select("size", "Small").reply["already"], true);
  EXPECT_EQ(select("size", "Large").reply,
            (Json{{"verb", "select"}, {"how", "menu"}, {"delivery", "delivered_verified"}}));
  EXPECT_EQ(desktop().attribute("size", "AXValue"), platform::Value("Large"));
  EXPECT_EQ(select("labelled", "Huge").reply["delivery"], "delivered_verified");
}

TEST_F(OptionSelectionTest, FailuresAfterTheListOpenedCloseItAgain) {
  NodeSpec stubborn = popUp("stubborn", {item("Small")});
  // children[0] is the menu, the only child popUp() adds. With AXCancel failing, the list cannot
  // be closed after a refusal.
  stubborn.children[0].actionError("AXCancel", AXStatus::CannotComplete);
  NodeSpec disabled = item("Large");
  disabled.attr("AXEnabled", false);
  load(windowWith({popUp("size", {item("Small"), std::move(disabled), item("Twin"), item("Twin")}),
                   std::move(stubborn)}));
  // "closed" is the expected menuClosed flag, and it also decides which delivery is expected.
  struct Case {
    const char* control;
    const char* value;
    const char* code;
    const char* message;
    bool closed;
  };
  // The stubborn case has to stay last: its list remains open, and the select after the loop
  // relies on that.
  const Case cases[] = {
      {"size", "Medium", "OPTION_NOT_FOUND", "no such option", true},
      {"size", "Twin", "AMBIGUOUS_OPTION", "2 options are called that", true},
      {"size", "Large", "ELEMENT_DISABLED", "that option is disabled", true},
      {"stubborn", "Medium", "OPTION_NOT_FOUND", "no such option; the list it opened is still open", false},
  };
  for (const auto& c : cases) {
    Outcome o = select(c.control, c.value);
    EXPECT_EQ(o.code(), c.code) << c.value;
    EXPECT_EQ(o.message(), c.message) << c.value;
    EXPECT_EQ(o.failure->extra["menuClosed"], c.closed) << c.value;
    // Opening a list and closing it again changes nothing, so that counts as not delivered. A list
    // left open is a visible effect, hence "uncertain".
    EXPECT_EQ(o.delivery(), c.closed ? "not_delivered" : "uncertain") << c.value;
  }
  // The stubborn list is still open: the next select refuses before acting.
  Outcome blocked = select("stubborn", "Other");
  // "Other" is not in the list either, so this code rather than OPTION_NOT_FOUND shows that the
  // open menu is noticed before labels are searched.
  EXPECT_EQ(blocked.code(), "MENU_ALREADY_OPEN");
}

TEST_F(OptionSelectionTest, PopUpRefusalsAndTheDirectComboValue) {
  NodeSpec elsewhere = popUp("remote", {item("Large")});
  elsewhere.children[0].ownedBy(999);  // drawn by another process: not this app's menu
  // Each control isolates one route. "city" can be written but not pressed, "font" can do both but
  // its press opens nothing, "inert" can do neither, and "sticky" accepts a write and ignores it.
  load(windowWith({NodeSpec("AXComboBox").named("city").value("Oslo").canSet("AXValue").at(0, 0, 100, 20),
                   NodeSpec("AXComboBox")
                       .named("font")
                       .value("Sans")
                       .canSet("AXValue")
                       .at(0, 30, 100, 20)
                       .action("AXPress"),
                   NodeSpec("AXPopUpButton").named("inert").value("A").at(0, 60, 100, 20),
                   NodeSpec("AXButton").named("button").title("OK").action("AXPress"),
                   NodeSpec("AXComboBox")
                       .named("sticky")
                       .value("Oslo")
                       .canSet("AXValue")
                       .writeRule("AXValue", {sim::WriteMode::Ignore}),
                   std::move(elsewhere)}));
  EXPECT_EQ(select("city", "Bergen").reply,
            (Json{{"verb", "select"}, {"how", "AXValue"}, {"delivery", "delivered_verified"}}));
  EXPECT_EQ(desktop().writes().back().value, platform::Value("Bergen"));
  Outcome font = select("font", "Serif");
  EXPECT_EQ(font.code(), "ACTION_UNCERTAIN") << "a combo box with a press is opened, not written";
  EXPECT_EQ(font.message(), "the list did not open; observe before continuing");
  EXPECT_EQ(select("inert", "B").message(), "its list cannot be opened");
  EXPECT_EQ(select("button", "B").message(), "select works on pop-up buttons, combo boxes and lists");
  // The write itself reports no error; the failure comes from reading the value back and still
  // finding "Oslo".
  EXPECT_EQ(select("sticky", "Bergen").message(), "the value did not take; observe before continuing");
  // The press does open a menu, but it belongs to process 999 and not to the app, so it does not
  // count as the list having opened.
  EXPECT_EQ(select("remote", "Large").code(), "ACTION_UNCERTAIN");
}

// A combo box that takes no such value refuses the write before anything is
// done: no option, nothing changed, with or without a token.
TEST_F(OptionSelectionTest, AComboValueRefusedAsAnArgumentNamesNoOption) {
  for (bool bound : {false, true}) {
    SCOPED_TRACE(bound ? "bound" : "unbound");
    load(windowWith({NodeSpec("AXComboBox")
                         .named("size")
                         .value("Small")
                         .canSet("AXValue")
                         .at(0, 0, 100, 20)
                         .writeRule("AXValue", {sim::WriteMode::Refuse, AXStatus::IllegalArgument})}));
    observeNodes({"size"});
    Json request{{"cmd", "semantic"}, {"pid", kApp}, {"element", 0}, {"verb", "select"}, {"value", "Huge"}};
    if (bound) {
      Json token = run({{"cmd", "elementTarget"}, {"pid", kApp}, {"element", 0}}).reply;
      request["targetToken"] = token["targetToken"];
      request["windowId"] = token["windowId"];
    }
    Outcome o = run(request);
    EXPECT_EQ(o.code(), "OPTION_NOT_FOUND");
    EXPECT_EQ(o.message(), "no single option is called that; nothing was changed");
    EXPECT_EQ(o.delivery(), "not_delivered");
    if (bound) {
      EXPECT_EQ(run(request).code(), "TARGET_CHANGED");
    }
  }
}

TEST_F(OptionSelectionTest, CandidateLabelNeverReadsAPasswordField) {
  // In "deep" the text is four levels below the row: three groups, then the text itself. One group
  // fewer would bring it within reach.
  load(windowWith({NodeSpec("AXRow").named("secret").child(
                       NodeSpec("AXTextField").sub("AXSecureTextField").value("hunter2")),
                   NodeSpec("AXRow").named("described").attr("AXDescription", "Blue"),
                   NodeSpec("AXRow").named("deep").child(NodeSpec("AXGroup").child(NodeSpec("AXGroup").child(
                       NodeSpec("AXGroup").child(NodeSpec("AXStaticText").value("x")))))}));
  // The password field is the only possible source of a label here, so the row must end up with
  // none.
  EXPECT_EQ(candidateLabel(element("secret")), std::nullopt);
  EXPECT_EQ(candidateLabel(element("described")), "Blue");
  EXPECT_EQ(candidateLabel(element("deep")), std::nullopt) << "texts below depth 3 are not looked at";
}

}  // namespace
}  // namespace tamsel::semantic
