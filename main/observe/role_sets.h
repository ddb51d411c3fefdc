#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace tamsel::observe {

using RoleSet = std::unordered_set<std::string>;

/// Roles that can get an element record.
extern const RoleSet INTERESTING;
/// Attributes read in one batch for every visited element, in this order.
extern const std::vector<std::string> NODE_ATTRIBUTES;
/// Subroles of a window's title-bar buttons.
extern const RoleSet CHROME_SUBROLES;
extern const RoleSet MENU_ROLES;
/// Action names that records report, in the element's own order.
extern const RoleSet REPORTED_ACTIONS;
extern const RoleSet TOGGLE_ROLES;
extern const RoleSet SELECT_ROLES;
extern const RoleSet SELECT_CONTAINERS;
/// Window subroles that make a window a dialog.
extern const RoleSet DIALOG_SUBROLES;

inline constexpr const char* SECURE_SUBROLE = "AXSecureTextField";

}  // namespace tamsel::observe
