#include "main/semantic/option_selection.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "main/ax/unicode_text.h"
#include "main/binding/target_validation.h"
#include "main/frame/failure.h"
#include "main/observe/element_state.h"
#include "main/observe/menus_dialogs.h"
#include "main/observe/role_sets.h"
#include "main/semantic/state_polling.h"

namespace tamsel::semantic {

using observe::Checked;
using platform::AXStatus;
using platform::Element;
using platform::Value;

const std::unordered_set<std::string> LIST_ITEM_ROLES = {"AXRow", "AXCell",       "AXRadioButton",
                                                         "AXTab", "AXStaticText", "AXButton"};
const std::unordered_set<std::string> MENU_ITEM_ROLES = {"AXMenuItem"};
const std::unordered_set<std::string> POPUP_ROLES = {"AXPopUpButton", "AXComboBox", "AXMenuButton"};

namespace {

constexpr size_t kLabelLimit = 400;
constexpr int kLabelSearchNodes = 40;
constexpr int kLabelSearchDepth = 2;
constexpr int kClimbToRow = 4;  // the text and three ancestors

std::string roleOf(const Element& e) { return ax::string(e, "AXRole", 160).value_or(""); }

bool isTrue(const std::optional<Value>& v) { return v && v->asBool() && *v->asBool(); }

}  // namespace

std::optional<std::string> candidateLabel(const Element& element) {
  if (ax::string(element, "AXSubrole", 160) == observe::SECURE_SUBROLE) return std::nullopt;
  if (auto title = ax::string(element, "AXTitle", kLabelLimit)) return title;
  if (auto description = ax::string(element, "AXDescription", kLabelLimit)) return description;
  std::deque<std::pair<Element, int>> queue{{element, 0}};
  for (int visited = 0; visited < kLabelSearchNodes && !queue.empty(); ++visited) {
    auto [e, depth] = queue.front();
    queue.pop_front();
    if (ax::string(e, "AXSubrole", 160) == observe::SECURE_SUBROLE) continue;
    std::string role = roleOf(e);
    if (role == "AXStaticText" || role == "AXTextField") {
      if (auto v = ax::string(e, "AXValue", kLabelLimit)) return v;
    }
    if (depth <= kLabelSearchDepth) {
      for (const Element& child : ax::elementsOf(ax::attr(e, "AXChildren")))
        queue.emplace_back(child, depth + 1);
    }
  }
  return std::nullopt;
}

namespace {

struct Match {
  Element element;
  int depth = 0;
  std::string role;
  std::optional<Element> source;  ///< the text its label is read from, if any
};

bool rowOrCell(const std::string& role) { return role == "AXRow" || role == "AXCell"; }

// The text inside `element` (itself included) that shows `label`, searched
// as `candidateLabel` searches.
std::optional<Element> labelSource(const Element& element, const std::string& label) {
  std::deque<std::pair<Element, int>> queue{{element, 0}};
  for (int visited = 0; visited < kLabelSearchNodes && !queue.empty(); ++visited) {
    auto [e, depth] = queue.front();
    queue.pop_front();
    std::string role = roleOf(e);
    if (role == "AXStaticText" || role == "AXTextField") {
      auto v = ax::string(e, "AXValue", kLabelLimit);
      if (v && text::trim(*v) == label) return e;
    }
    if (depth <= kLabelSearchDepth) {
      for (const Element& child : ax::elementsOf(ax::attr(e, "AXChildren")))
        queue.emplace_back(child, depth + 1);
    }
  }
  return std::nullopt;
}

// Whether `m` lies inside `outer`.
bool inside(const Match& m, const Match& outer) {
  if (m.depth <= outer.depth) return false;
  Element current = m.element;
  for (int up = m.depth - outer.depth; up > 0; --up) {
    auto parent = ax::elementOf(ax::attr(current, "AXParent"));
    if (!parent) return false;
    current = *parent;
  }
  return current == outer.element;
}

// A row or cell matches together with the text its label comes from and
// the cells it holds: one option. Any other option inside it that has the
// same label (a row of an outline, a button) is an option of its own.
bool partOf(const Match& m, const Match& outer) {
  if (!rowOrCell(outer.role)) return false;
  const bool itsText = outer.source && m.element == *outer.source;
  return (itsText || m.role == "AXCell") && inside(m, outer);
}

void keep(std::vector<Match>& matches, Match m) {
  for (const Match& outer : matches) {
    if (partOf(m, outer)) return;
  }
  matches.push_back(std::move(m));
}

}  // namespace

Element findOption(const Element& root, const std::unordered_set<std::string>& roles,
                   const std::string& value, int maxNodes, int maxDepth) {
  const std::string wanted = text::trim(value);
  std::deque<std::pair<Element, int>> queue{{root, 0}};
  std::vector<Match> exact, loose;
  for (int visited = 0; visited < maxNodes && !queue.empty(); ++visited) {
    if (ax::deadlinePassed()) break;
    auto [e, depth] = queue.front();
    queue.pop_front();
    if (roles.count(roleOf(e))) {
      if (auto label = candidateLabel(e)) {
        std::string trimmed = text::trim(*label);
        const bool isExact = trimmed == wanted;
        if (isExact || text::equalsIgnoringCase(trimmed, wanted)) {
          std::string role = roleOf(e);
          std::optional<Element> source = rowOrCell(role) ? labelSource(e, trimmed) : std::nullopt;
          keep(isExact ? exact : loose, {e, depth, std::move(role), std::move(source)});
        }
      }
    }
    if (depth < maxDepth) {
      for (const Element& child : ax::elementsOf(ax::attr(e, "AXChildren")))
        queue.emplace_back(child, depth + 1);
    }
  }
  const std::vector<Match>& matches = exact.empty() ? loose : exact;
  if (matches.size() == 1) return matches.front().element;
  if (matches.empty()) throw undelivered("OPTION_NOT_FOUND", "no such option");
  throw undelivered("AMBIGUOUS_OPTION", std::to_string(matches.size()) + " options are called that");
}

namespace {

void validate(const VerbContext& ctx, const Element& on) {
  binding::validateTarget(ctx.request, ctx.pid, on, std::nullopt);
}

// A static text stands for the row or cell that holds it.
Element rowOrCellOf(const Element& option) {
  if (roleOf(option) != "AXStaticText") return option;
  Element current = option;
  for (int examined = 0; examined < kClimbToRow; ++examined) {
    std::string role = roleOf(current);
    if (role == "AXRow" || role == "AXCell") return current;
    auto parent = ax::elementOf(ax::attr(current, "AXParent"));
    if (!parent) break;
    current = *parent;
  }
  return option;
}

bool offers(const Element& e, const char* action) {
  auto names = ax::actions(e);
  return std::find(names.begin(), names.end(), action) != names.end();
}

Json selectInContainer(const VerbContext& ctx, const std::string& value) {
  const Element& container = ctx.element;
  Element target = rowOrCellOf(findOption(container, LIST_ITEM_ROLES, value));
  if (isTrue(ax::attr(target, "AXSelected")) || observe::liveChecked(target) == Checked::True)
    return already(ctx);

  std::string how;
  if (ax::settable(target, "AXSelected")) {
    how = "AXSelected";
  } else if (ax::settable(container, "AXSelectedRows") && roleOf(target) == "AXRow") {
    how = "AXSelectedRows";
  } else if (offers(target, "AXPress")) {
    how = "AXPress";
  } else {
    throw undelivered("NOT_SUPPORTED", "this list does not let its items be selected");
  }
  validate(ctx, container);
  if (how == "AXSelected") {
    dispatched(ctx, ax::write(target, "AXSelected", Value(true)));
  } else if (how == "AXSelectedRows") {
    dispatched(ctx, ax::write(container, "AXSelectedRows", Value(Value::Array{Value(target)})));
  } else {
    dispatched(ctx, ax::perform(target, "AXPress"));
  }
  auto seen = pollState(ctx.deadline(), ctx.interval, selectedProbe(target));
  if (seen == false)
    throw uncertain("STATE_NOT_REACHED", "the item was not selected; observe before continuing");
  return acted(ctx, how, seen == true);
}

Json setComboValue(const VerbContext& ctx, const std::string& value) {
  validate(ctx, ctx.element);
  const AXStatus written = ax::write(ctx.element, "AXValue", Value(value));
  // A value the control refuses as an argument names no single one of its options.
  if (written == AXStatus::IllegalArgument)
    throw undelivered("OPTION_NOT_FOUND", "no single option is called that; nothing was changed");
  dispatched(ctx, written);
  auto seen = pollState(ctx.deadline(), ctx.interval, valueSetProbe(ctx.element, value));
  if (seen == false)
    throw uncertain("STATE_NOT_REACHED", "the value did not take; observe before continuing");
  return acted(ctx, "AXValue", seen == true);
}

// A failure after the list was opened: the list is closed first, and the
// reply says whether that worked.
Failure afterClosing(const Element& menu, const std::string& code, const std::string& message) {
  if (observe::closeMenu(menu)) return undelivered(code, message, {{"menuClosed", true}});
  return uncertain(code, message + "; the list it opened is still open", {{"menuClosed", false}});
}

Json selectThroughList(const VerbContext& ctx, const std::string& value) {
  const Element& control = ctx.element;
  if (!ctx.offers("AXShowMenu") && !ctx.offers("AXPress")) {
    throw undelivered("NOT_SUPPORTED", "its list cannot be opened");
  }
  if (observe::openMenuNear(control, ctx.pid)) {
    throw undelivered("MENU_ALREADY_OPEN", "a menu is already open; deal with it first");
  }
  validate(ctx, control);
  dispatched(ctx, ax::perform(control, ctx.offers("AXShowMenu") ? "AXShowMenu" : "AXPress"));
  std::optional<Element> menu;
  if (pollState(ctx.deadline(), ctx.interval, listOpenProbe(control, ctx.pid, &menu)) != true || !menu) {
    throw uncertain("ACTION_UNCERTAIN", "the list did not open; observe before continuing");
  }
  Element option;
  try {
    option = findOption(*menu, MENU_ITEM_ROLES, value);
  } catch (const Failure& f) {
    throw afterClosing(*menu, f.code, f.message);
  }
  auto enabled = ax::attr(option, "AXEnabled");
  if (enabled && enabled->asBool() && !*enabled->asBool()) {
    throw afterClosing(*menu, "ELEMENT_DISABLED", "that option is disabled");
  }
  const std::string expected = candidateLabel(option).value_or(value);
  if (ax::perform(option, "AXPress") != AXStatus::Success) {
    observe::closeMenu(*menu);
    throw uncertain("ACTION_UNCERTAIN", "the option did not take the press; observe before continuing");
  }
  auto seen = pollState(ctx.deadline(), ctx.interval, shownValueProbe(control, expected));
  if (seen == false) {
    throw uncertain("STATE_NOT_REACHED",
                    "the shown value did not change to the option; observe before continuing");
  }
  return acted(ctx, "menu", seen == true);
}

Json selectOnPopUp(const VerbContext& ctx, const std::string& value) {
  if (!POPUP_ROLES.count(ctx.role)) {
    throw undelivered("NOT_SUPPORTED", "select works on pop-up buttons, combo boxes and lists");
  }
  std::optional<std::string> shown;
  auto v = ax::attr(ctx.element, "AXValue");
  if (v && v->asString()) {
    shown = *v->asString();
  } else {
    shown = ax::string(ctx.element, "AXTitle", kLabelLimit);
  }
  if (shown && text::trim(*shown) == text::trim(value)) return already(ctx);
  if (ctx.role == "AXComboBox" && ax::settable(ctx.element, "AXValue") && !ctx.offers("AXShowMenu") &&
      !ctx.offers("AXPress")) {
    return setComboValue(ctx, value);
  }
  return selectThroughList(ctx, value);
}

}  // namespace

Json selectVerb(const VerbContext& ctx, const std::optional<std::string>& value) {
  if (!value || text::trim(*value).empty()) throw undelivered("OPTION_REQUIRED", "which option?");
  if (observe::SELECT_CONTAINERS.count(ctx.role)) return selectInContainer(ctx, *value);
  return selectOnPopUp(ctx, *value);
}

}  // namespace tamsel::semantic
