#include "main/semantic/menu_shortcuts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <set>

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "main/input/keyboard_text.h"
#include "platform/platform.h"

namespace tamsel::semantic {

using platform::Element;
using platform::Value;

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string canonicalModifier(const std::string& name) {
  if (name == "command") return "cmd";
  if (name == "option") return "alt";
  if (name == "control") return "ctrl";
  return name;
}

struct Entry {
  Element element;
  std::vector<std::string> path;
  int depth = 0;
};

const std::array<std::string, 6> kItemAttributes = {
    "AXRole",    "AXTitle", "AXMenuItemCmdChar", "AXMenuItemCmdModifiers", "AXMenuItemCmdVirtualKey",
    "AXChildren"};

std::optional<std::string> textOf(const std::map<std::string, Value>& batch, const char* name, size_t limit) {
  auto it = batch.find(name);
  if (it == batch.end()) return std::nullopt;
  return ax::text(it->second, limit);
}

bool matches(const std::map<std::string, Value>& batch, const ShortcutQuery& query) {
  auto mods = batch.find("AXMenuItemCmdModifiers");
  if (mods == batch.end() || !mods->second.integer() || *mods->second.integer() != query.mask) return false;
  if (auto ch = batch.find("AXMenuItemCmdChar"); ch != batch.end() && ch->second.asString()) {
    if (lower(*ch->second.asString()) == query.key) return true;
  }
  auto code = batch.find("AXMenuItemCmdVirtualKey");
  auto known = input::KEYCODES.find(query.key);
  if (code == batch.end() || !code->second.number() || known == input::KEYCODES.end()) return false;
  return *code->second.number() == static_cast<double>(known->second);
}

}  // namespace

std::optional<ShortcutQuery> shortcutQuery(const std::vector<std::string>& keys) {
  std::set<std::string> modifiers;
  std::vector<std::string> rest;
  for (const std::string& k : keys) {
    std::string name = lower(k);
    if (input::MODIFIERS.count(name)) {
      modifiers.insert(canonicalModifier(name));
    } else {
      rest.push_back(name);
    }
  }
  if (rest.size() != 1) return std::nullopt;
  // Pressing "ctrl" there presses the command key, so it finds the same items.
  if (platform::ax().commandKeyIsControl() && modifiers.erase("ctrl")) modifiers.insert("cmd");
  int mask = 0;
  if (modifiers.count("shift")) mask += MENU_MOD_SHIFT;
  if (modifiers.count("alt")) mask += MENU_MOD_OPTION;
  if (modifiers.count("ctrl")) mask += MENU_MOD_CONTROL;
  if (!modifiers.count("cmd")) mask += MENU_MOD_NO_COMMAND;
  return ShortcutQuery{rest.front(), mask};
}

Json menuForKeys(platform::Pid pid, const std::vector<std::string>& keys) {
  Json items = Json::array();
  auto query = shortcutQuery(keys);
  if (!query) return Json{{"items", items}};
  ax::withDeadline(MENU_SEARCH_BUDGET_MS, MENU_SEARCH_SLICE_MS, [&] {
    auto bar = ax::elementOf(ax::attr(ax::appElement(pid), "AXMenuBar"));
    if (!bar) return;
    std::deque<Entry> queue{{*bar, {}, 0}};
    for (int visited = 0; visited < MENU_SEARCH_MAX_NODES && !queue.empty(); ++visited) {
      if (ax::deadlinePassed() || items.size() >= MENU_SEARCH_MAX_ITEMS) break;
      Entry entry = std::move(queue.front());
      queue.pop_front();
      auto batch = ax::readBatch(entry.element, kItemAttributes);
      std::string role = textOf(batch, "AXRole", 160).value_or("");
      std::optional<std::string> title = textOf(batch, "AXTitle", 120);
      if ((role == "AXMenuBarItem" || role == "AXMenuItem") && title) entry.path.push_back(*title);
      // A submenu may be a titled menu with no item of its own above it; a
      // menu titled as its item repeats that item.
      if (role == "AXMenu" && title && !title->empty() && (entry.path.empty() || entry.path.back() != *title))
        entry.path.push_back(*title);
      if (role == "AXMenuItem" && matches(batch, *query)) {
        items.push_back(Json{{"title", title.value_or("")}, {"path", entry.path}});
      }
      if (entry.depth > MENU_SEARCH_MAX_DEPTH) continue;
      auto children = batch.find("AXChildren");
      if (children == batch.end()) continue;
      for (const Element& child : ax::elementsOf(children->second)) {
        queue.push_back({child, entry.path, entry.depth + 1});
      }
    }
  });
  return Json{{"items", items}};
}

}  // namespace tamsel::semantic
