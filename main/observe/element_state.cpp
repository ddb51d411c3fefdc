/*
 * Derives the checked and expanded states of an element and the semantic verbs that follow from
 * them. checkedState and expandedState work on values already read; the live variants read the
 * attributes first and then go through the same rules, so both paths judge an element alike.
 * semanticVerbs takes the resulting states with the action names, and asks the element itself only
 * where those do not settle a verb.
 */
#include "main/observe/element_state.h"

#include <algorithm>
#include <array>

#include "main/ax/primitives.h"
#include "main/observe/role_sets.h"

namespace tamsel::observe {

using platform::Element;
using platform::Value;

Json checkedJSON(Checked checked) {
  switch (checked) {
    case Checked::False:
      return false;
    case Checked::True:
      return true;
    case Checked::Mixed:
      return "mixed";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // about an enumerator that is not handled.
  return nullptr;
}

// A value that is missing, not an integer or out of range, such as 3, gives no state rather than
// False.
std::optional<Checked> checkedState(const std::string& role, const std::optional<Value>& value) {
  if (!TOGGLE_ROLES.count(role) || !value) return std::nullopt;
  auto n = value->integer();
  if (!n) return std::nullopt;
  switch (*n) {
    case 0:
      return Checked::False;
    case 1:
      return Checked::True;
    case 2:
      return Checked::Mixed;
    default:
      return std::nullopt;
  }
}

namespace {

// `lookup` answers a name with its value as read, or null.
template <typename Lookup>
std::optional<bool> expandedFrom(const std::string& role, Lookup lookup, const std::optional<Value>& value) {
  // The first boolean wins, so "AXExpanded" outranks "AXDisclosing". A false is an answer too and
  // ends the search; a value of another type does not.
  for (const char* name : {"AXExpanded", "AXDisclosing"}) {
    const Value* v = lookup(name);
    if (v && v->asBool()) return *v->asBool();
  }
  // A triangle without either attribute tells its state by its value: 1 is expanded, 0 or another
  // integer is collapsed.
  if (role == "AXDisclosureTriangle" && value) {
    if (auto n = value->integer()) return *n == 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> expandedState(const std::string& role, const std::map<std::string, Value>& batch,
                                  const std::optional<Value>& value) {
  auto lookup = [&](const char* name) -> const Value* {
    auto it = batch.find(name);
    return it == batch.end() ? nullptr : &it->second;
  };
  return expandedFrom(role, lookup, value);
}

std::optional<bool> expandedState(const std::string& role, const ax::AttributeBatch& batch,
                                  const std::optional<Value>& value) {
  return expandedFrom(
      role, [&](const char* name) { return batch.find(name); }, value);
}

namespace {

std::string roleOf(const Element& element) { return ax::string(element, "AXRole", 160).value_or(""); }

bool has(const std::vector<std::string>& acts, const char* name) {
  return std::find(acts.begin(), acts.end(), name) != acts.end();
}

}  // namespace

std::optional<Checked> liveChecked(const Element& element) {
  std::string role = roleOf(element);
  return checkedState(role, ax::attr(element, "AXValue"));
}

// The value is read only for a disclosure triangle, the one role for which expandedFrom looks at
// it.
std::optional<bool> liveExpanded(const Element& element) {
  static const std::array<std::string, 2> kNames = {"AXExpanded", "AXDisclosing"};
  std::string role = roleOf(element);
  auto batch = ax::readBatch(element, kNames);
  std::optional<Value> value;
  if (role == "AXDisclosureTriangle") value = ax::attr(element, "AXValue");
  return expandedState(role, batch, value);
}

std::vector<std::string> semanticVerbs(const Element& element, const std::string& role,
                                       const std::optional<std::string>& subrole,
                                       const std::vector<std::string>& acts, std::optional<Checked> checked,
                                       std::optional<bool> expanded) {
  std::vector<std::string> verbs;
  bool press = has(acts, "AXPress");
  // `checked` is tested for being known, not for being true. Without "AXPress" a settable value is
  // enough, except for a tab button. A radio button gets "check" and "toggle" but no "uncheck".
  if (checked && (press || (subrole.value_or("") != "AXTabButton" && ax::settable(element, "AXValue")))) {
    verbs.insert(verbs.end(), {"check", "toggle"});
    if (role != "AXRadioButton") verbs.push_back("uncheck");
  }
  // A collapsed element passes as well: both verbs are listed whenever the state is known and can
  // be changed.
  if (expanded && (press || ax::settable(element, "AXExpanded") || ax::settable(element, "AXDisclosing"))) {
    verbs.insert(verbs.end(), {"expand", "collapse"});
  }
  // Container roles get "select" unconditionally. A pop-up or menu button needs an action that
  // opens it, while a combo box can also do with a settable value.
  if (SELECT_ROLES.count(role) && (SELECT_CONTAINERS.count(role) || has(acts, "AXShowMenu") || press ||
                                   (role == "AXComboBox" && ax::settable(element, "AXValue")))) {
    verbs.push_back("select");
  }
  if (has(acts, "AXScrollToVisible")) verbs.push_back("scroll_to");
  if (has(acts, "AXShowMenu")) verbs.push_back("show_menu");
  if (has(acts, "AXIncrement")) verbs.push_back("increment");
  if (has(acts, "AXDecrement")) verbs.push_back("decrement");
  return verbs;
}

}  // namespace tamsel::observe
