/*
 * Defines the sets of role, subrole and action names by which elements are classified, and the
 * list of attributes read for a node. The attribute names live in one constant array whose order
 * is tied at compile time to the NodeAttribute enumerators, and the public vector is built from
 * it. That vector is filled at program start, so static initialisers in other source files must
 * not rely on it.
 */
#include "main/observe/role_sets.h"

#include <iterator>

namespace tamsel::observe {

// Contains every role of TOGGLE_ROLES, SELECT_ROLES and TEXT_ENTRY_ROLES, but not the menu and
// menu bar containers.
const RoleSet INTERESTING = {"AXButton",
                             "AXMenuButton",
                             "AXPopUpButton",
                             "AXCheckBox",
                             "AXRadioButton",
                             "AXTextField",
                             "AXTextArea",
                             "AXComboBox",
                             "AXSearchField",
                             "AXMenuItem",
                             "AXMenuBarItem",
                             "AXLink",
                             "AXTab",
                             "AXSlider",
                             "AXIncrementor",
                             "AXDisclosureTriangle",
                             "AXSegmentedControl",
                             "AXCell",
                             "AXRow",
                             "AXStaticText",
                             "AXHeading",
                             "AXImage",
                             "AXColorWell",
                             "AXDateField",
                             "AXTable",
                             "AXOutline",
                             "AXList",
                             "AXRadioGroup",
                             "AXTabGroup"};

namespace {

// The position is the enumerator's value: "AXPosition" stands at index 6, as
// NodeAttribute::Position must. "AXValue" is absent, because recordStep reads it separately once
// it knows the field is not secure.
constexpr std::string_view kNodeAttributeNames[] = {
    "AXRole",     "AXSubrole",    "AXTitle",   "AXDescription", "AXHelp",     "AXPlaceholderValue",
    "AXPosition", "AXSize",       "AXEnabled", "AXFocused",     "AXExpanded", "AXDisclosing",
    "AXSelected", "AXIdentifier", "AXChildren"};

// Evaluated at compile time, where an index beyond the array is an error rather than a stray read.
constexpr bool at(NodeAttribute a, std::string_view name) {
  return kNodeAttributeNames[static_cast<size_t>(a)] == name;
}
// Swapping two names, or adding one without raising the count, stops the build instead of pairing
// values with the wrong attributes.
static_assert(at(NodeAttribute::Role, "AXRole") && at(NodeAttribute::Subrole, "AXSubrole") &&
              at(NodeAttribute::Title, "AXTitle") && at(NodeAttribute::Description, "AXDescription") &&
              at(NodeAttribute::Help, "AXHelp") &&
              at(NodeAttribute::PlaceholderValue, "AXPlaceholderValue") &&
              at(NodeAttribute::Position, "AXPosition") && at(NodeAttribute::Size, "AXSize") &&
              at(NodeAttribute::Enabled, "AXEnabled") && at(NodeAttribute::Focused, "AXFocused") &&
              at(NodeAttribute::Expanded, "AXExpanded") && at(NodeAttribute::Disclosing, "AXDisclosing") &&
              at(NodeAttribute::Selected, "AXSelected") && at(NodeAttribute::Identifier, "AXIdentifier") &&
              at(NodeAttribute::Children, "AXChildren") && std::size(kNodeAttributeNames) == 15);

}  // namespace

const std::vector<std::string> NODE_ATTRIBUTES(std::begin(kNodeAttributeNames),
                                               std::end(kNodeAttributeNames));

const RoleSet CHROME_SUBROLES = {"AXCloseButton", "AXMinimizeButton", "AXZoomButton", "AXFullScreenButton"};

// showsContent ignores these roles, since they can be there before the window has any content.
const RoleSet MENU_ROLES = {"AXMenuBarItem", "AXMenuItem", "AXMenuBar", "AXMenu"};

// Other actions are not listed in a record, yet can still give a verb: semanticVerbs gets the full
// action list and turns "AXScrollToVisible" into "scroll_to".
const RoleSet REPORTED_ACTIONS = {"AXPress", "AXShowMenu",  "AXConfirm",
                                  "AXPick",  "AXIncrement", "AXDecrement"};

// For these roles the value is read as 0, 1 or 2. A disclosure triangle is not among them; its
// value gives the expanded state.
const RoleSet TOGGLE_ROLES = {"AXCheckBox", "AXRadioButton"};

const RoleSet SELECT_ROLES = {"AXPopUpButton", "AXComboBox", "AXMenuButton", "AXTable",
                              "AXOutline",     "AXList",     "AXRadioGroup", "AXTabGroup"};

// Each of these must also be in SELECT_ROLES, which semanticVerbs tests first; a role listed only
// here would have no effect.
const RoleSet SELECT_CONTAINERS = {"AXTable", "AXOutline", "AXList", "AXRadioGroup", "AXTabGroup"};

// A field of these roles gets a record even without label, value or actions, provided its value
// can be set.
const RoleSet TEXT_ENTRY_ROLES = {"AXTextField", "AXTextArea", "AXSearchField", "AXComboBox"};

// modalDialogs asks for one of these and for a true "AXModal".
const RoleSet DIALOG_SUBROLES = {"AXDialog", "AXSystemDialog"};

}  // namespace tamsel::observe
