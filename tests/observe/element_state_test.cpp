/*
 * Checks how checked state, expanded state and semantic verbs are derived from an element's role,
 * value, attributes and actions. The state tests pass plain values and need no scene. The verb
 * tests load simulated nodes, because whether an attribute can be set, and what the live readers
 * return, comes from the element itself.
 */
#include "main/observe/element_state.h"

#include <gtest/gtest.h>

#include "tests/observe/observe_kit.h"

namespace tamsel::observe {
namespace {

using platform::Value;
using Verbs = std::vector<std::string>;

TEST(CheckedState, ReadsZeroOneTwoOfTogglesOnly) {
  struct Case {
    std::string role;
    std::optional<Value> value;
    std::optional<Checked> expected;
  };
  // The number may be an integer, a double or a boolean: 1, 1.0 and true all mean checked. A 3 or
  // the text "1" gives no state, and neither does a 1 on a button, whose role is not a toggle.
  const Case cases[] = {
      {"AXCheckBox", Value(0), Checked::False},      {"AXCheckBox", Value(1), Checked::True},
      {"AXCheckBox", Value(2), Checked::Mixed},      {"AXCheckBox", Value(1.0), Checked::True},
      {"AXRadioButton", Value(true), Checked::True}, {"AXCheckBox", Value(3), std::nullopt},
      {"AXCheckBox", Value("1"), std::nullopt},      {"AXCheckBox", std::nullopt, std::nullopt},
      {"AXButton", Value(1), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(checkedState(c.role, c.value), c.expected) << c.role;
}

TEST(CheckedState, JsonIsFalseTrueOrMixed) {
  EXPECT_EQ(checkedJSON(Checked::False), Json(false));
  EXPECT_EQ(checkedJSON(Checked::True), Json(true));
  // Mixed is a string where the other two are booleans, so readers of the JSON must accept both
  // types.
  EXPECT_EQ(checkedJSON(Checked::Mixed), Json("mixed"));
}

TEST(ExpandedState, BatchWinsOverTheTrianglesValue) {
  using Batch = std::map<std::string, Value>;
  // The attribute says closed while the triangle's value 1 says open; the attribute decides.
  EXPECT_EQ(expandedState("AXDisclosureTriangle", Batch{{"AXExpanded", Value(false)}}, Value(1)), false);
  EXPECT_EQ(expandedState("AXRow", Batch{{"AXDisclosing", Value(true)}}, std::nullopt), true);
  // The numeric 1 under AXExpanded does not make the row expanded; the boolean false under
  // AXDisclosing gives the answer.
  EXPECT_EQ(
      expandedState("AXRow", Batch{{"AXExpanded", Value(1)}, {"AXDisclosing", Value(false)}}, std::nullopt),
      false);
  // With no attribute in the batch, a triangle's own value counts, but only as a number, and only
  // for this role: the button below gets no state from the same 1.
  EXPECT_EQ(expandedState("AXDisclosureTriangle", Batch{}, Value(1)), true);
  EXPECT_EQ(expandedState("AXDisclosureTriangle", Batch{}, Value(0)), false);
  EXPECT_EQ(expandedState("AXDisclosureTriangle", Batch{}, Value("1")), std::nullopt);
  EXPECT_EQ(expandedState("AXButton", Batch{}, Value(1)), std::nullopt);
}

class SemanticVerbs : public testing::SimTest {};

TEST_F(SemanticVerbs, FollowTheRulesInTheirFixedOrder) {
  using sim::NodeSpec;
  // The nodes supply only what can be set. Role, subrole, actions and states come from the case
  // table and may differ from the node's own, as when "plain" is passed as a row.
  load(kit::oneWindow({
      NodeSpec("AXCheckBox").named("plain"),
      NodeSpec("AXCheckBox").named("settableValue").canSet("AXValue"),
      NodeSpec("AXRadioButton").named("tab").sub("AXTabButton").canSet("AXValue"),
      NodeSpec("AXRow").named("settableExpanded").canSet("AXExpanded"),
      NodeSpec("AXComboBox").named("combo").canSet("AXValue"),
      NodeSpec("AXCheckBox").named("everything").canSet("AXValue"),
  }));
  struct Case {
    std::string node;
    std::string role;
    std::optional<std::string> subrole;
    std::vector<std::string> acts;
    std::optional<Checked> checked;
    std::optional<bool> expanded;
    Verbs expected;
  };
  // Check and expand verbs need a known state plus a way to change it: AXPress or a settable
  // attribute. The checkbox that is True with neither gets nothing, and so does the one with
  // AXPress but no state. The radio button gets no uncheck, and the tab button gets no verbs
  // although its value can be set. The last case lists its actions in reverse to show that the
  // output order does not follow the input.
  const Case cases[] = {
      {"plain", "AXCheckBox", {}, {"AXPress"}, Checked::Mixed, {}, {"check", "toggle", "uncheck"}},
      {"plain", "AXRadioButton", {}, {"AXPress"}, Checked::False, {}, {"check", "toggle"}},
      {"plain", "AXCheckBox", {}, {}, Checked::True, {}, {}},
      {"settableValue", "AXCheckBox", {}, {}, Checked::True, {}, {"check", "toggle", "uncheck"}},
      {"tab", "AXRadioButton", std::string("AXTabButton"), {}, Checked::True, {}, {}},
      {"plain", "AXCheckBox", {}, {"AXPress"}, std::nullopt, {}, {}},
      {"plain", "AXRow", {}, {"AXPress"}, {}, false, {"expand", "collapse"}},
      {"plain", "AXRow", {}, {}, {}, true, {}},
      {"settableExpanded", "AXRow", {}, {}, {}, true, {"expand", "collapse"}},
      {"plain", "AXList", {}, {}, {}, {}, {"select"}},
      {"plain", "AXPopUpButton", {}, {}, {}, {}, {}},
      {"plain", "AXPopUpButton", {}, {"AXShowMenu"}, {}, {}, {"select", "show_menu"}},
      {"plain", "AXComboBox", {}, {}, {}, {}, {}},
      {"combo", "AXComboBox", {}, {}, {}, {}, {"select"}},
      {"plain", "AXButton", {}, {"AXShowMenu", "AXPress"}, {}, {}, {"show_menu"}},
      {"plain", "AXCell", {}, {"AXScrollToVisible", "AXDecrement"}, {}, {}, {"scroll_to", "decrement"}},
      {"everything",
       "AXPopUpButton",
       {},
       {"AXDecrement", "AXIncrement", "AXShowMenu", "AXScrollToVisible", "AXPress"},
       Checked::True,
       true,
       {"check", "toggle", "uncheck", "expand", "collapse", "select", "scroll_to", "show_menu", "increment",
        "decrement"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(semanticVerbs(element(c.node), c.role, c.subrole, c.acts, c.checked, c.expanded), c.expected)
        << c.node << " as " << c.role;
  }
}

TEST_F(SemanticVerbs, LiveReadersReadTheElementNow) {
  using sim::NodeSpec;
  load(kit::oneWindow({
      NodeSpec("AXCheckBox").named("box").value(Value(2)),
      NodeSpec("AXDisclosureTriangle").named("triangle").value(Value(1)),
      NodeSpec("AXRow").named("row").attr("AXDisclosing", Value(false)).value(Value(1)),
  }));
  EXPECT_EQ(liveChecked(element("box")), Checked::Mixed);
  // The row also holds the value 1, but its role is not a toggle.
  EXPECT_EQ(liveChecked(element("row")), std::nullopt);
  EXPECT_EQ(liveExpanded(element("triangle")), true);
  EXPECT_EQ(liveExpanded(element("row")), false);
  // Changing the value behind the same element must change the next answer, which rules out a
  // remembered state.
  desktop().setAttribute("box", "AXValue", Value(0));
  EXPECT_EQ(liveChecked(element("box")), Checked::False);
}

}  // namespace
}  // namespace tamsel::observe
