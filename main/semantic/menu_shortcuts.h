#pragma once

#include <optional>
#include <string>
#include <vector>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel::semantic {

/// Modifier bits of a menu item's shortcut ("AXMenuItemCmdModifiers").
inline constexpr int MENU_MOD_SHIFT = 1;
inline constexpr int MENU_MOD_OPTION = 2;
inline constexpr int MENU_MOD_CONTROL = 4;
inline constexpr int MENU_MOD_NO_COMMAND = 8;

inline constexpr long long MENU_SEARCH_BUDGET_MS = 1500;
inline constexpr long long MENU_SEARCH_SLICE_MS = 250;
inline constexpr int MENU_SEARCH_MAX_NODES = 3000;
inline constexpr size_t MENU_SEARCH_MAX_ITEMS = 5;
inline constexpr int MENU_SEARCH_MAX_DEPTH = 5;

/// One key combination as a menu shortcut: the key (lower case) and the
/// exact modifier mask an item's shortcut must carry.
struct ShortcutQuery {
  std::string key;
  int mask = 0;
};

/// The query for key names as the "key" command takes them; none unless
/// exactly one of them is not a modifier. Where the platform's command key
/// is Control, "ctrl" means the command key, as it does when pressed.
std::optional<ShortcutQuery> shortcutQuery(const std::vector<std::string>& keys);

/// The "menuForKeys" command: the menu-bar items (at most five, breadth
/// first) whose shortcut is exactly this combination, with their titles and
/// menu paths. Reads only; never fails.
Json menuForKeys(platform::Pid pid, const std::vector<std::string>& keys);

}  // namespace tamsel::semantic
