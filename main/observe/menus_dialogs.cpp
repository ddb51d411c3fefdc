/*
 * Finds the menus and modal dialogs an application has open by reading its accessibility tree, and
 * cancels a menu. openMenus gathers candidates from the application's children, the focused
 * element and the menu bar, and passes them through a MenuList that filters them and drops
 * duplicates. openMenuNear looks among an element's own children before falling back to that
 * search. An attribute that cannot be read simply yields no candidates.
 */
#include "main/observe/menus_dialogs.h"

#include <algorithm>

#include "main/ax/primitives.h"
#include "main/observe/role_sets.h"

namespace tamsel::observe {

using platform::Element;
using platform::Pid;

namespace {

// Counts the focused element itself, and ends the climb even if the parent links form a loop.
constexpr int kMostClimbed = 12;

std::string roleOf(const Element& e) { return ax::string(e, "AXRole", 160).value_or(""); }

// Both sides must exceed 1, so a frame of 1 by 200 does not count, nor does one that cannot be
// read.
bool sized(const Element& e) {
  auto f = ax::frame(e);
  return f && f->width() > 1 && f->height() > 1;
}

bool isOpenMenuOf(const Element& e, Pid pid) {
  return roleOf(e) == "AXMenu" && ax::ownedBy(e, pid) && sized(e);
}

// Keeps menus in the order found. One menu can be reached by several routes, so duplicates are
// dropped, before the frame is read again.
class MenuList {
 public:
  explicit MenuList(Pid pid) : pid_(pid) {}
  void add(const Element& candidate) {
    if (roleOf(candidate) != "AXMenu" || !ax::ownedBy(candidate, pid_)) return;
    if (std::find(menus_.begin(), menus_.end(), candidate) != menus_.end()) return;
    if (!sized(candidate)) return;
    menus_.push_back(candidate);
  }
  // Moves the menus out, so it must be the last call on the list.
  std::vector<Element> take() { return std::move(menus_); }

 private:
  Pid pid_;
  std::vector<Element> menus_;
};

// Climbs only through menu items and stops at the nearest menu; the menus above a submenu are not
// added from here.
void climbFromFocus(const Element& focused, MenuList& list) {
  Element current = focused;
  for (int examined = 0; examined < kMostClimbed; ++examined) {
    std::string role = roleOf(current);
    if (role == "AXMenu") {
      list.add(current);
      return;
    }
    if (role != "AXMenuItem") return;
    auto parent = ax::elementOf(ax::attr(current, "AXParent"));
    if (!parent) return;
    current = *parent;
  }
}

bool selected(const Element& e) {
  auto v = ax::attr(e, "AXSelected");
  return v && v->asBool() && *v->asBool();
}

}  // namespace

std::vector<Element> openMenus(Pid pid) {
  MenuList list(pid);
  Element app = ax::appElement(pid);
  for (const Element& child : ax::elementsOf(ax::attr(app, "AXChildren"))) list.add(child);
  if (auto focused = ax::elementOf(ax::attr(app, "AXFocusedUIElement"))) {
    for (const Element& child : ax::elementsOf(ax::attr(*focused, "AXChildren"))) list.add(child);
    climbFromFocus(*focused, list);
  }
  if (auto bar = ax::elementOf(ax::attr(app, "AXMenuBar"))) {
    for (const Element& item : ax::elementsOf(ax::attr(*bar, "AXChildren"))) {
      // Items that are not selected are passed over before their children are read.
      if (!selected(item)) continue;
      for (const Element& child : ax::elementsOf(ax::attr(item, "AXChildren"))) {
        if (roleOf(child) == "AXMenu") list.add(child);
      }
    }
  }
  return list.take();
}

std::vector<Element> modalDialogs(const Element& app, const std::optional<Element>& except) {
  std::vector<Element> dialogs;
  for (const Element& window : ax::elementsOf(ax::attr(app, "AXWindows"))) {
    if (except && window == *except) continue;
    if (!DIALOG_SUBROLES.count(ax::string(window, "AXSubrole", 160).value_or(""))) continue;
    // The subrole alone is not enough: a window whose "AXModal" is missing, false or not a boolean
    // is left out.
    auto modal = ax::attr(window, "AXModal");
    if (modal && modal->asBool() && *modal->asBool()) dialogs.push_back(window);
  }
  return dialogs;
}

std::optional<Element> openMenuNear(const Element& element, Pid pid) {
  for (const Element& child : ax::elementsOf(ax::attr(element, "AXChildren"))) {
    if (isOpenMenuOf(child, pid)) return child;
  }
  // The fallback is not tied to `element`: it may be a menu that another control opened.
  auto menus = openMenus(pid);
  if (menus.empty()) return std::nullopt;
  return menus.front();
}

// A refused cancel still counts as closed when the menu no longer exists.
bool closeMenu(const Element& menu) {
  if (ax::perform(menu, "AXCancel") == platform::AXStatus::Success) return true;
  return !ax::alive(menu);
}

}  // namespace tamsel::observe
