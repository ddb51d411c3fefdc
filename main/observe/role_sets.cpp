#include "main/observe/role_sets.h"

namespace tamsel::observe {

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

const std::vector<std::string> NODE_ATTRIBUTES = {
    "AXRole",     "AXSubrole",    "AXTitle",   "AXDescription", "AXHelp",     "AXPlaceholderValue",
    "AXPosition", "AXSize",       "AXEnabled", "AXFocused",     "AXExpanded", "AXDisclosing",
    "AXSelected", "AXIdentifier", "AXChildren"};

const RoleSet CHROME_SUBROLES = {"AXCloseButton", "AXMinimizeButton", "AXZoomButton", "AXFullScreenButton"};

const RoleSet MENU_ROLES = {"AXMenuBarItem", "AXMenuItem", "AXMenuBar", "AXMenu"};

const RoleSet REPORTED_ACTIONS = {"AXPress", "AXShowMenu",  "AXConfirm",
                                  "AXPick",  "AXIncrement", "AXDecrement"};

const RoleSet TOGGLE_ROLES = {"AXCheckBox", "AXRadioButton"};

const RoleSet SELECT_ROLES = {"AXPopUpButton", "AXComboBox", "AXMenuButton", "AXTable",
                              "AXOutline",     "AXList",     "AXRadioGroup", "AXTabGroup"};

const RoleSet SELECT_CONTAINERS = {"AXTable", "AXOutline", "AXList", "AXRadioGroup", "AXTabGroup"};

const RoleSet DIALOG_SUBROLES = {"AXDialog", "AXSystemDialog"};

}  // namespace tamsel::observe
