// "menuForKeys": key names to a shortcut mask, and the menu-bar search.

#include "main/semantic/menu_shortcuts.h"

#include <gtest/gtest.h>

#include "tests/semantic/semantic_kit.h"

namespace tamsel::semantic {
namespace {

using namespace tamsel::testing;
using platform::Value;
using sim::NodeSpec;

// An empty title, a null character or a missing virtual key leaves its attribute out, so the item
// looks like one that lacks it and not like one with an empty value.
NodeSpec shortcut(const std::string& title, Value ch, int mods,
                  std::optional<int> virtualKey = std::nullopt) {
  NodeSpec n = NodeSpec("AXMenuItem").attr("AXMenuItemCmdModifiers", mods);
  if (!title.empty()) n.title(title);
  if (!ch.isNull()) n.attr("AXMenuItemCmdChar", ch);
  if (virtualKey) n.attr("AXMenuItemCmdVirtualKey", *virtualKey);
  return n;
}

// Wraps the items in a menu, as the search has to pass through that level to reach them. The
// vector is taken by value so its items can be moved out.
NodeSpec barItem(const char* title, std::vector<NodeSpec> items) {
  NodeSpec menu("AXMenu");
  for (auto& i : items) menu.child(std::move(i));
  return NodeSpec("AXMenuBarItem").title(title).child(std::move(menu));
}

sim::Scene menuScene(bool commandKeyIsControl = false) {
  NodeSpec bar = NodeSpec("AXMenuBar").named("bar");
  bar.child(barItem("File", {shortcut("Save", "S", 0), shortcut("Save As…", "S", 1),
                             shortcut("Reload", "\x10", 8, 96), shortcut("Revert", "r", 14),
                             NodeSpec("AXMenuItem")
                                 .title("Export")
                                 .child(barItem("unused", {}))
                                 .child(NodeSpec("AXMenu").child(shortcut("", "e", 0)))}));
  // A toolkit's submenu: a titled menu straight inside the menu, and a menu
  // titled as the bar item it opens from.
  NodeSpec convert = NodeSpec("AXMenu").title("Convert").child(shortcut("To Opposite Case", "u", 2));
  NodeSpec edit = NodeSpec("AXMenu").title("Edit");
  edit.child(shortcut("Select All", "A", 0)).child(std::move(convert));
  bar.child(NodeSpec("AXMenuBarItem").title("Edit").child(std::move(edit)));
  sim::Scene s = windowWith({});
  s.apps[0].menuBar(std::move(bar));
  s.commandKeyIsControl = commandKeyIsControl;
  return s;
}

class MenuShortcutsTest : public SemanticTest {
 protected:
  // Returns just the matches, so keys that form no shortcut look the same here as a shortcut
  // nobody uses.
  Json find(std::vector<std::string> keys) {
    return handle({{"cmd", "menuForKeys"}, {"pid", kApp}, {"keys", keys}})["items"];
  }
};

TEST_F(MenuShortcutsTest, KeysBecomeOneKeyAndAnExactMask) {
  struct Case {
    std::vector<std::string> keys;
    bool controlIsCommand;
    std::optional<ShortcutQuery> query;
  };
  // Without command 8 is added: option and control give 2 + 4 + 8 = 14, and 6 once command joins
  // them. "fn" adds nothing of its own, so f5 has 8. Names and letters ignore case. Exactly one
  // ordinary key is needed, so none, two, or the same one twice give no query.
  const Case cases[] = {
      {{"cmd", "s"}, false, ShortcutQuery{"s", 0}},
      {{"command", "shift", "S"}, false, ShortcutQuery{"s", 1}},
      {{"alt", "ctrl", "x"}, false, ShortcutQuery{"x", 14}},
      {{"Option", "Control", "cmd", "x"}, false, ShortcutQuery{"x", 6}},
      {{"fn", "f5"}, false, ShortcutQuery{"f5", 8}},
      {{"shift"}, false, std::nullopt},
      {{"cmd", "a", "b"}, false, std::nullopt},
      {{"a", "a"}, false, std::nullopt},
      {{}, false, std::nullopt},
      // Where the command key is Control, "ctrl" and "cmd" are the same key.
      {{"ctrl", "s"}, true, ShortcutQuery{"s", 0}},
      {{"cmd", "s"}, true, ShortcutQuery{"s", 0}},
      {{"control", "cmd", "shift", "s"}, true, ShortcutQuery{"s", 1}},
      {{"ctrl", "s"}, false, ShortcutQuery{"s", 12}},
  };
  for (const auto& c : cases) {
    // The scene is loaded per case because the meaning of control comes from the desktop and not
    // from the key names.
    load(menuScene(c.controlIsCommand));
    auto q = shortcutQuery(c.keys);
    ASSERT_EQ(q.has_value(), c.query.has_value()) << ::testing::PrintToString(c.keys);
    // Both are empty at this point, so there is no key or mask to compare.
    if (!q) continue;
    EXPECT_EQ(q->key, c.query->key) << ::testing::PrintToString(c.keys);
    EXPECT_EQ(q->mask, c.query->mask) << ::testing::PrintToString(c.keys);
  }
}

TEST_F(MenuShortcutsTest, FindsItemsWithTheirPathsAndChangesNothing) {
  load(menuScene());
  EXPECT_EQ(find({"cmd", "s"}), (Json{{{"title", "Save"}, {"path", {"File", "Save"}}}}));
  EXPECT_EQ(find({"cmd", "shift", "s"}), (Json{{{"title", "Save As…"}, {"path", {"File", "Save As…"}}}}));
  EXPECT_EQ(find({"fn", "f5"}), (Json{{{"title", "Reload"}, {"path", {"File", "Reload"}}}}));
  EXPECT_EQ(find({"ctrl", "option", "R"}), (Json{{{"title", "Revert"}, {"path", {"File", "Revert"}}}}));
  EXPECT_EQ(find({"cmd", "e"}), (Json{{{"title", ""}, {"path", {"File", "Export"}}}}));
  EXPECT_EQ(find({"cmd", "alt", "u"}),
            (Json{{{"title", "To Opposite Case"}, {"path", {"Edit", "Convert", "To Opposite Case"}}}}));
  EXPECT_EQ(find({"cmd", "a"}), (Json{{{"title", "Select All"}, {"path", {"Edit", "Select All"}}}}));
  EXPECT_EQ(find({"ctrl", "s"}), Json::array());
  EXPECT_EQ(find({"cmd", "q"}), Json::array());
  EXPECT_EQ(find({"shift"}), Json::array());
  EXPECT_TRUE(changeList().empty());
}

TEST_F(MenuShortcutsTest, ControlFindsTheCommandShortcutsWhereTheyAreTheSameKey) {
  load(menuScene(true));
  Json save = Json{{{"title", "Save"}, {"path", {"File", "Save"}}}};
  // Control now stands for command, giving mask 0, so the same item is found under either name.
  EXPECT_EQ(find({"ctrl", "s"}), save);
  EXPECT_EQ(find({"cmd", "s"}), save);
}

TEST_F(MenuShortcutsTest, AtMostFiveItemsBreadthFirst) {
  std::vector<NodeSpec> many;
  // Seven items share one shortcut, two more than the reply may hold.
  for (int i = 1; i <= 7; ++i) many.push_back(shortcut("Copy " + std::to_string(i), "c", 0));
  sim::Scene s = windowWith({});
  s.apps[0].menuBar(NodeSpec("AXMenuBar").child(barItem("Edit", std::move(many))));
  load(s);
  Json items = find({"cmd", "c"});
  ASSERT_EQ(items.size(), 5u);
  // The fifth match is the fifth item, so the list keeps menu order and drops the rest from the
  // end.
  EXPECT_EQ(items[4]["title"], "Copy 5");

  // Without a menu bar the answer is an empty list and not an error.
  load(windowWith({}));  // no menu bar
  EXPECT_EQ(find({"cmd", "c"}), Json::array());
}

}  // namespace
}  // namespace tamsel::semantic
