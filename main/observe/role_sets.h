#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "main/ax/attribute_batch.h"

namespace tamsel::observe {

using RoleSet = std::unordered_set<std::string>;

/// Roles that can get an element record.
extern const RoleSet INTERESTING;
/// Attributes read in one batch for every visited element, in this order.
extern const std::vector<std::string> NODE_ATTRIBUTES;
/// Positions in NODE_ATTRIBUTES: the walk reads a node's batch by position.
enum class NodeAttribute : size_t {
  Role,
  Subrole,
  Title,
  Description,
  Help,
  PlaceholderValue,
  Position,
  Size,
  Enabled,
  Focused,
  Expanded,
  Disclosing,
  Selected,
  Identifier,
  Children,
};
/// The value a batch of NODE_ATTRIBUTES read for `a`; null when not read.
inline const platform::Value* nodeValue(const ax::AttributeBatch& batch, NodeAttribute a) {
  return batch.at(static_cast<size_t>(a));
}
/// Subroles of a window's title-bar buttons.
extern const RoleSet CHROME_SUBROLES;
extern const RoleSet MENU_ROLES;
/// Action names that records report, in the element's own order.
extern const RoleSet REPORTED_ACTIONS;
extern const RoleSet TOGGLE_ROLES;
extern const RoleSet SELECT_ROLES;
extern const RoleSet SELECT_CONTAINERS;
/// Roles of the elements text is typed into; an editable one always gets a record.
extern const RoleSet TEXT_ENTRY_ROLES;
/// Window subroles that make a window a dialog.
extern const RoleSet DIALOG_SUBROLES;

inline constexpr const char* SECURE_SUBROLE = "AXSecureTextField";

}  // namespace tamsel::observe
