// The AT-SPI translation table, row by row.
#include "platform/linux/atspi/vocabulary.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace tamsel::linuxdesk {
namespace {

// These tests pin the pure translation from AT-SPI roles, state bits, interface bits, action
// names, error names and key texts to the core's AX words and status numbers. No bus is involved:
// each test builds its facts by hand, calls one or two functions and compares the result. The
// state sets come from this helper, which turns a list of state numbers into one 64-bit mask.
// Tables hold the cases where a rule is mostly a lookup; single checks cover the exceptions.
uint64_t bits(std::initializer_list<int> states) {
  uint64_t out = 0;
  // The one has to be 64 bits wide before it is shifted: ATSPI_STATE_INDETERMINATE is number 32,
  // which a 32-bit shift could not reach.
  for (int s : states) out |= uint64_t{1} << s;
  return out;
}

struct RoleRow {
  const char* what;
  // Filled by position: role, states, interfaces, then flags. The fourth value marks a menu that
  // is a menu-bar title, the fifth a combo box holding an entry, the seventh an item standing in a
  // menu bar. Reordering the members of NodeFacts would silently change what these rows test.
  NodeFacts facts;
  // Role first, then the subrole, which is nullopt where the role says enough.
  AxRole expected;
};

TEST(AtspiVocabulary, RolesTranslateToTheCoreVocabulary) {
  // Several roles need more than their number. A toggle button turns from a switch into a
  // disclosure triangle once it is expandable, a combo box becomes editable through either its
  // state or an entry inside it, and a paragraph counts as text only with the text interface. A
  // label stays static text even when it is multi-line. Role 130 is written as a number, so the
  // row does not need the header to name it.
  const RoleRow rows[] = {
      {"push button", {ATSPI_ROLE_PUSH_BUTTON, 0, kHasAction}, {"AXButton", std::nullopt}},
      {"push button with a hyperlink", {ATSPI_ROLE_PUSH_BUTTON, 0, kHasAction | kHasHyperlink}, {"AXButton", std::nullopt}},
      {"toggle button", {ATSPI_ROLE_TOGGLE_BUTTON, 0, 0}, {"AXCheckBox", "AXSwitch"}},
      {"expander", {ATSPI_ROLE_TOGGLE_BUTTON, bits({ATSPI_STATE_EXPANDABLE}), 0}, {"AXDisclosureTriangle", std::nullopt}},
      {"check box", {ATSPI_ROLE_CHECK_BOX, 0, 0}, {"AXCheckBox", std::nullopt}},
      {"radio button", {ATSPI_ROLE_RADIO_BUTTON, 0, 0}, {"AXRadioButton", std::nullopt}},
      {"combo box", {ATSPI_ROLE_COMBO_BOX, 0, 0}, {"AXPopUpButton", std::nullopt}},
      {"combo box holding an entry", {ATSPI_ROLE_COMBO_BOX, 0, 0, false, true}, {"AXComboBox", std::nullopt}},
      {"editable combo box", {ATSPI_ROLE_COMBO_BOX, bits({ATSPI_STATE_EDITABLE}), 0}, {"AXComboBox", std::nullopt}},
      {"menu bar", {ATSPI_ROLE_MENU_BAR, 0, 0}, {"AXMenuBar", std::nullopt}},
      {"menu", {ATSPI_ROLE_MENU, 0, 0}, {"AXMenu", std::nullopt}},
      {"menu as a menu-bar title", {ATSPI_ROLE_MENU, 0, 0, true}, {"AXMenuBarItem", std::nullopt}},
      {"menu item", {ATSPI_ROLE_MENU_ITEM, 0, 0}, {"AXMenuItem", std::nullopt}},
      {"check menu item", {ATSPI_ROLE_CHECK_MENU_ITEM, 0, 0}, {"AXMenuItem", std::nullopt}},
      {"radio menu item", {ATSPI_ROLE_RADIO_MENU_ITEM, 0, 0}, {"AXMenuItem", std::nullopt}},
      {"menu item in a menu bar", {ATSPI_ROLE_MENU_ITEM, 0, 0, false, false, false, true}, {"AXMenuBarItem", std::nullopt}},
      {"check menu item in a menu bar", {ATSPI_ROLE_CHECK_MENU_ITEM, 0, 0, false, false, false, true},
       {"AXMenuBarItem", std::nullopt}},
      {"page tab list", {ATSPI_ROLE_PAGE_TAB_LIST, 0, 0}, {"AXTabGroup", std::nullopt}},
      {"page tab", {ATSPI_ROLE_PAGE_TAB, 0, 0}, {"AXRadioButton", "AXTabButton"}},
      {"slider", {ATSPI_ROLE_SLIDER, 0, 0}, {"AXSlider", std::nullopt}},
      {"spin button", {ATSPI_ROLE_SPIN_BUTTON, 0, 0}, {"AXIncrementor", std::nullopt}},
      {"scroll pane", {ATSPI_ROLE_SCROLL_PANE, 0, 0}, {"AXScrollArea", std::nullopt}},
      {"scroll bar", {ATSPI_ROLE_SCROLL_BAR, 0, 0}, {"AXScrollBar", std::nullopt}},
      {"table", {ATSPI_ROLE_TABLE, 0, 0}, {"AXTable", std::nullopt}},
      {"tree table", {ATSPI_ROLE_TREE_TABLE, 0, 0}, {"AXOutline", std::nullopt}},
      {"table cell", {ATSPI_ROLE_TABLE_CELL, 0, 0}, {"AXCell", std::nullopt}},
      {"column header", {ATSPI_ROLE_TABLE_COLUMN_HEADER, 0, 0}, {"AXButton", std::nullopt}},
      {"list box", {ATSPI_ROLE_LIST_BOX, 0, 0}, {"AXList", std::nullopt}},
      {"list item", {ATSPI_ROLE_LIST_ITEM, 0, 0}, {"AXRow", std::nullopt}},
      {"single-line text", {ATSPI_ROLE_TEXT, bits({ATSPI_STATE_SINGLE_LINE}), 0}, {"AXTextField", std::nullopt}},
      {"multi-line text", {ATSPI_ROLE_TEXT, bits({ATSPI_STATE_MULTI_LINE}), 0}, {"AXTextArea", std::nullopt}},
      {"entry", {ATSPI_ROLE_ENTRY, 0, 0}, {"AXTextField", std::nullopt}},
      {"password text", {ATSPI_ROLE_PASSWORD_TEXT, 0, 0}, {"AXTextField", "AXSecureTextField"}},
      {"label", {ATSPI_ROLE_LABEL, bits({ATSPI_STATE_MULTI_LINE}), 0}, {"AXStaticText", std::nullopt}},
      {"heading", {ATSPI_ROLE_HEADING, 0, 0}, {"AXHeading", std::nullopt}},
      {"paragraph", {ATSPI_ROLE_PARAGRAPH, 0, kHasText}, {"AXStaticText", std::nullopt}},
      {"editable paragraph", {ATSPI_ROLE_PARAGRAPH, bits({ATSPI_STATE_EDITABLE}), kHasText | kHasEditableText},
       {"AXStaticText", std::nullopt}},
      {"paragraph without text", {ATSPI_ROLE_PARAGRAPH, 0, 0}, {"AXGroup", std::nullopt}},
      {"link", {ATSPI_ROLE_LINK, 0, 0}, {"AXLink", std::nullopt}},
      {"image", {ATSPI_ROLE_IMAGE, 0, 0}, {"AXImage", std::nullopt}},
      {"icon", {ATSPI_ROLE_ICON, 0, 0}, {"AXImage", std::nullopt}},
      {"frame", {ATSPI_ROLE_FRAME, 0, 0}, {"AXWindow", "AXStandardWindow"}},
      {"window", {ATSPI_ROLE_WINDOW, 0, 0}, {"AXWindow", "AXStandardWindow"}},
      {"modal frame", {ATSPI_ROLE_FRAME, bits({ATSPI_STATE_MODAL}), 0}, {"AXWindow", "AXDialog"}},
      {"dialog", {ATSPI_ROLE_DIALOG, 0, 0}, {"AXWindow", "AXDialog"}},
      {"alert", {ATSPI_ROLE_ALERT, bits({ATSPI_STATE_MODAL}), 0}, {"AXWindow", "AXDialog"}},
      {"filler", {ATSPI_ROLE_FILLER, 0, 0}, {"AXGroup", std::nullopt}},
      {"panel", {ATSPI_ROLE_PANEL, 0, 0}, {"AXGroup", std::nullopt}},
      {"viewport", {ATSPI_ROLE_VIEWPORT, 0, 0}, {"AXGroup", std::nullopt}},
      {"document web", {ATSPI_ROLE_DOCUMENT_WEB, 0, 0}, {"AXWebArea", std::nullopt}},
      {"push button menu", {ATSPI_ROLE_PUSH_BUTTON_MENU, 0, 0}, {"AXMenuButton", std::nullopt}},
      {"switch (newer role number)", {130, 0, 0}, {"AXCheckBox", "AXSwitch"}},
      {"a role without counterpart", {ATSPI_ROLE_REDUNDANT_OBJECT, 0, 0}, {"AXUnknown", std::nullopt}},
  };
  for (const auto& row : rows) {
    // A failed EXPECT does not stop the loop, so one run reports every wrong row, each by its
    // description.
    EXPECT_EQ(translateRole(row.facts), row.expected) << row.what;
  }
}

TEST(AtspiVocabulary, ShownTextLeavesOutTheChildObjectsStandIns) {
  // U+FFFC, the object replacement character, in UTF-8: AT-SPI texts hold one wherever a child
  // object sits.
  const std::string obj = "\xEF\xBF\xBC";
  EXPECT_EQ(shownText("Plain words"), "Plain words");
  EXPECT_EQ(shownText(""), "");  // an empty field shows an empty text
  EXPECT_EQ(shownText("Connect to " + obj + " now."), "Connect to  now.");
  EXPECT_EQ(shownText(obj + obj + obj), std::nullopt);
  EXPECT_EQ(shownText(obj + " " + obj), std::nullopt);
  EXPECT_EQ(shownText(obj + "caf\xC3\xA9"), "caf\xC3\xA9");
}

// The value is 0 for off, 1 for on and 2 for mixed, and mixed wins over checked when both states
// are set. Which state counts depends on the role: a toggle button reads pressed and a page tab
// reads selected, so a tab that is merely checked stays 0.
TEST(AtspiVocabulary, CheckValuesFollowTheStates) {
  struct Row {
    NodeFacts facts;
    int expected;
  } rows[] = {
      {{ATSPI_ROLE_CHECK_BOX, bits({ATSPI_STATE_CHECKED})}, 1},
      {{ATSPI_ROLE_CHECK_BOX, 0}, 0},
      {{ATSPI_ROLE_CHECK_BOX, bits({ATSPI_STATE_CHECKED, ATSPI_STATE_INDETERMINATE})}, 2},
      {{ATSPI_ROLE_TOGGLE_BUTTON, bits({ATSPI_STATE_PRESSED})}, 1},
      {{ATSPI_ROLE_PAGE_TAB, bits({ATSPI_STATE_SELECTED})}, 1},
      {{ATSPI_ROLE_PAGE_TAB, bits({ATSPI_STATE_CHECKED})}, 0},
  };
  for (const auto& row : rows) EXPECT_EQ(checkValue(row.facts), row.expected) << row.facts.role;
}

// Sensitive alone is enough to count as enabled. Being showing and visible is not, so a greyed-out
// widget on screen still reads as disabled.
TEST(AtspiVocabulary, EnabledAcceptsSensitiveWithoutEnabled) {
  EXPECT_TRUE(isEnabled(bits({ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE})));
  EXPECT_TRUE(isEnabled(bits({ATSPI_STATE_SENSITIVE})));  // GTK 4
  EXPECT_FALSE(isEnabled(bits({ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE})));
}

// Three separate ways to qualify: by role alone (a page tab with no states), by being a menu-bar
// title, or by the selectable state on a role that otherwise would not. The push button has none
// of them.
TEST(AtspiVocabulary, SelectedOnlyWhereItMeansSomething) {
  EXPECT_TRUE(hasSelectedAttribute({ATSPI_ROLE_PAGE_TAB, 0}));
  EXPECT_TRUE(hasSelectedAttribute({ATSPI_ROLE_MENU, 0, 0, true}));
  EXPECT_TRUE(hasSelectedAttribute({ATSPI_ROLE_LABEL, bits({ATSPI_STATE_SELECTABLE})}));
  EXPECT_FALSE(hasSelectedAttribute({ATSPI_ROLE_PUSH_BUTTON, 0}));
}

// The name is matched without regard to case, as "click" and "Click" show, but the role can change
// the outcome. "press" opens the menu of a combo box and presses a button; "select" presses a
// radio button and picks a menu item; "check" means nothing on a push button. Names without a
// counterpart give nullopt, so they can be left out of a list.
TEST(AtspiVocabulary, ActionsTranslateByNameAndRole) {
  struct Row {
    const char* name;
    uint32_t role;
    std::optional<std::string> expected;
  } rows[] = {
      {"click", ATSPI_ROLE_PUSH_BUTTON, "AXPress"},
      {"Click", ATSPI_ROLE_PUSH_BUTTON, "AXPress"},
      {"press", ATSPI_ROLE_PUSH_BUTTON, "AXPress"},
      {"activate", ATSPI_ROLE_TEXT, "AXPress"},
      {"toggle", ATSPI_ROLE_TOGGLE_BUTTON, "AXPress"},
      {"press", ATSPI_ROLE_COMBO_BOX, "AXShowMenu"},
      {"popup", ATSPI_ROLE_PUSH_BUTTON, "AXShowMenu"},
      {"increment", ATSPI_ROLE_SPIN_BUTTON, "AXIncrement"},
      {"decrement", ATSPI_ROLE_SPIN_BUTTON, "AXDecrement"},
      {"customize", ATSPI_ROLE_PUSH_BUTTON, std::nullopt},
      // Browsers name a toggle's press after what it does next.
      {"check", ATSPI_ROLE_CHECK_BOX, "AXPress"},
      {"uncheck", ATSPI_ROLE_RADIO_BUTTON, "AXPress"},
      {"select", ATSPI_ROLE_RADIO_BUTTON, "AXPress"},
      {"select", ATSPI_ROLE_MENU_ITEM, "AXPick"},
      {"check", ATSPI_ROLE_PUSH_BUTTON, std::nullopt},
      {"jump", ATSPI_ROLE_LINK, "AXPress"},
      {"showContextMenu", ATSPI_ROLE_LINK, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(translateAction(row.name, row.role), row.expected) << row.name;
}

TEST(AtspiVocabulary, ActionListsAddWhatOtherInterfacesServe) {
  using V = std::vector<std::string>;
  // Both names translate to AXPress, which is listed once.
  EXPECT_EQ(actionNamesFor({ATSPI_ROLE_PUSH_BUTTON, 0, kHasAction}, {"click", "press"}), V{"AXPress"});
  // A slider reports no actions here; its two steps come from the value interface. In the next
  // check the spin button's own action comes first and the steps follow. The extra parentheses
  // keep the macro from splitting the list at its comma.
  EXPECT_EQ(actionNamesFor({ATSPI_ROLE_SLIDER, 0, kHasValue}, {}), (V{"AXIncrement", "AXDecrement"}));
  EXPECT_EQ(actionNamesFor({ATSPI_ROLE_SPIN_BUTTON, 0, kHasValue | kHasAction}, {"activate"}),
            (V{"AXPress", "AXIncrement", "AXDecrement"}));
  // The value interface alone is not enough: a progress bar has a value but offers no steps.
  EXPECT_EQ(actionNamesFor({ATSPI_ROLE_PROGRESS_BAR, 0, kHasValue}, {}), V{});
  // Raising a window is offered on the strength of the component interface, without an action of
  // that name.
  EXPECT_EQ(actionNamesFor({ATSPI_ROLE_FRAME, 0, kHasComponent}, {}), V{"AXRaise"});
  // A web select is chosen by its value: the list it would open is not offered.
  NodeFacts select{ATSPI_ROLE_COMBO_BOX, 0, kHasAction};
  EXPECT_EQ(actionNamesFor(select, {"press"}), V{"AXShowMenu"});
  // The same facts with one flag changed: both names that would open the list disappear, and the
  // role becomes AXComboBox instead of the AXPopUpButton that a plain combo box gets.
  select.optionsInPlace = true;
  EXPECT_EQ(actionNamesFor(select, {"press", "open"}), V{});
  EXPECT_EQ(translateRole(select).role, "AXComboBox");
}

TEST(AtspiVocabulary, ErrorsBecomeStatuses) {
  // The caller says which status an unknown method or property should become; the other errors
  // have fixed ones. An empty error name is success, and a name the table does not know falls to
  // -25200.
  constexpr int32_t kUnsupported = -25205;
  struct Row {
    const char* error;
    int32_t expected;
  } rows[] = {
      {"", 0},
      {"org.freedesktop.DBus.Error.ServiceUnknown", -25202},
      {"org.freedesktop.DBus.Error.UnknownObject", -25202},
      {"org.freedesktop.DBus.Error.NoReply", -25204},
      {"org.freedesktop.DBus.Error.Timeout", -25204},
      {"org.freedesktop.DBus.Error.Disconnected", -25204},
      {"org.freedesktop.DBus.Error.UnknownMethod", kUnsupported},
      {"org.freedesktop.DBus.Error.UnknownProperty", kUnsupported},
      {"org.example.Whatever", -25200},
  };
  for (const auto& row : rows) EXPECT_EQ(statusForError(row.error, kUnsupported), row.expected) << row.error;
  // On a call every live object answers, an unknown method means a dead object.
  EXPECT_EQ(statusForError("org.freedesktop.DBus.Error.UnknownMethod", -25202), -25202);
}

// Unlike menuKeyBinding, parseKeyBinding reports a function key by its name in the character, with
// no key code to compare. The modifier bits agree: "<Alt>F4" is 2 for Alt plus 8 for the missing
// Control. Of "<Alt>f;<Control>o" the accelerator after the semicolon is taken, not the mnemonic
// before it.
TEST(AtspiVocabulary, KeyBindingsBecomeMenuShortcuts) {
  struct Row {
    const char* binding;
    std::optional<std::string> character;
    int modifiers;
  } rows[] = {
      {"<Control>q", "Q", 0},
      {"<Primary>n", "N", 0},
      {"<Control><Shift>s", "S", 1},
      {"<Alt>F4", "F4", 2 | 8},
      {"<Alt>f;<Control>o", "O", 0},
      {"F1", "F1", 8},
      {"", std::nullopt, 0},
      {"<Control", std::nullopt, 0},
  };
  for (const auto& row : rows) {
    auto got = parseKeyBinding(row.binding);
    // This has to be an ASSERT: it makes sure that a result and an expected character exist
    // together, so both may be dereferenced below. Rows expecting none leave at the continue, and
    // their modifiers are not looked at.
    ASSERT_EQ(got.has_value(), row.character.has_value()) << row.binding;
    if (!got) continue;
    EXPECT_EQ(got->character, *row.character) << row.binding;
    EXPECT_EQ(got->modifiers, row.modifiers) << row.binding;
  }
}

TEST(AtspiVocabulary, InterfaceNamesBecomeBits) {
  EXPECT_EQ(ifaceBit("org.a11y.atspi.Component"), kHasComponent);
  EXPECT_EQ(ifaceBit("org.a11y.atspi.EditableText"), kHasEditableText);
  // An interface without a bit of its own gives zero, so OR-ing it into a set changes nothing.
  EXPECT_EQ(ifaceBit("org.a11y.atspi.Accessible"), 0u);
}

}  // namespace
}  // namespace tamsel::linuxdesk
