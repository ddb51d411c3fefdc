// Attribute values: which calls each attribute needs, and its value from an object's facts.
#include "platform/linux/atspi/attribute_values.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "platform/linux/atspi/key_bindings.h"
#include "platform/linux/atspi/collection_match.h"
#include "platform/linux/atspi/focus_search.h"
#include "platform/linux/atspi/object_reader.h"
#include "platform/linux/atspi/read_ahead.h"
#include "platform/linux/atspi/select_options.h"

namespace tamsel::linuxdesk {
namespace {

using Face = AtspiElement::Face;

// The application's focused object, asked as its toolkit answers.
std::optional<ObjectRef> focusedIn(ObjectReader& reader, Node& app, int timeoutMs) {
  // The plan decides between walking the tree and one Collection query; the query is given the
  // focused state as a bit mask and no role.
  if (reader.planOf(app.object.bus, timeoutMs).focusSearched) return searchFocused(reader, app, timeoutMs);
  return collectionMatch(reader, app.object, uint64_t{1} << ATSPI_STATE_FOCUSED, std::nullopt, timeoutMs);
}

// An empty string becomes a null Value, which the callers test with isNull to answer NoValue.
Value nonEmpty(const std::string& s) { return s.empty() ? Value() : Value(s); }

// The keys are tried in this order and the first one with text wins; an empty entry does not stop
// the search.
std::optional<platform::Url> urlOf(const Node& n) {
  for (const char* key : {"DocURL", "URI", "uri", "URL"}) {
    auto it = n.document.find(key);
    if (it != n.document.end() && !it->second.empty()) return platform::Url{it->second};
  }
  return std::nullopt;
}

// A scroll bar's position as the core moves it: 0 at the top, 1 at the end.
std::optional<double> fraction(const Node& n) {
  // No current value gives no answer, while a missing bound counts as 0. From 0 to 120, a current
  // value of 30 gives 0.25. A range with no length gives 0, which also avoids dividing by zero.
  if (!n.current) return std::nullopt;
  double lo = n.minimum.value_or(0), hi = n.maximum.value_or(0);
  if (hi <= lo) return 0.0;
  return std::clamp((*n.current - lo) / (hi - lo), 0.0, 1.0);
}

// The attributes answered from an object's facts, named once per read so
// that the answer is chosen without comparing the name again and again.
enum class Attr { Other, Children, DefaultButton, Description, Enabled, Expanded, ExtrasMenuBar, Focused, FocusedUIElement, FocusedWindow, Frame, Frontmost, Help, HorizontalScrollBar, Identifier, MainWindow, MaxValue, MenuBar, MenuItemCmdChar, MenuItemCmdModifiers, MenuItemCmdVirtualKey, MinValue, Modal, NumberOfCharacters, Parent, PlaceholderValue, Position, Role, RoleDescription, Selected, Size, Subrole, Title, URL, Value, VerticalScrollBar, Window, WindowNumber, Windows };

// A name that is not in the table becomes Other, which no branch handles, so it ends as
// AttributeUnsupported. A new attribute therefore needs an entry here besides its branch. The
// string_view keys point at literals, which outlive the static map.
Attr attrOf(const std::string& name) {
  static const std::unordered_map<std::string_view, Attr> kAttrs{
      {"AXChildren", Attr::Children},
      {"AXDefaultButton", Attr::DefaultButton},
      {"AXDescription", Attr::Description},
      {"AXEnabled", Attr::Enabled},
      {"AXExpanded", Attr::Expanded},
      {"AXExtrasMenuBar", Attr::ExtrasMenuBar},
      {"AXFocused", Attr::Focused},
      {"AXFocusedUIElement", Attr::FocusedUIElement},
      {"AXFocusedWindow", Attr::FocusedWindow},
      {"AXFrame", Attr::Frame},
      {"AXFrontmost", Attr::Frontmost},
      {"AXHelp", Attr::Help},
      {"AXHorizontalScrollBar", Attr::HorizontalScrollBar},
      {"AXIdentifier", Attr::Identifier},
      {"AXMainWindow", Attr::MainWindow},
      {"AXMaxValue", Attr::MaxValue},
      {"AXMenuBar", Attr::MenuBar},
      {"AXMenuItemCmdChar", Attr::MenuItemCmdChar},
      {"AXMenuItemCmdModifiers", Attr::MenuItemCmdModifiers},
      {"AXMenuItemCmdVirtualKey", Attr::MenuItemCmdVirtualKey},
      {"AXMinValue", Attr::MinValue},
      {"AXModal", Attr::Modal},
      {"AXNumberOfCharacters", Attr::NumberOfCharacters},
      {"AXParent", Attr::Parent},
      {"AXPlaceholderValue", Attr::PlaceholderValue},
      {"AXPosition", Attr::Position},
      {"AXRole", Attr::Role},
      {"AXRoleDescription", Attr::RoleDescription},
      {"AXSelected", Attr::Selected},
      {"AXSize", Attr::Size},
      {"AXSubrole", Attr::Subrole},
      {"AXTitle", Attr::Title},
      {"AXURL", Attr::URL},
      {"AXValue", Attr::Value},
      {"AXVerticalScrollBar", Attr::VerticalScrollBar},
      {"AXWindow", Attr::Window},
      {"AXWindowNumber", Attr::WindowNumber},
      {"AXWindows", Attr::Windows},
};
  auto it = kAttrs.find(std::string_view(name));
  return it == kAttrs.end() ? Attr::Other : it->second;
}

// AttributeUnsupported from here is not final: attributeValue then tries its general branches. Any
// other status, NoValue included, ends the read.
AXStatus appValue(ObjectReader& reader, const AtspiElement& el, Node& n, const std::string& name, Value* out);
/// The first showing menu bar under the application, searched level by level.
std::optional<ObjectRef> findMenuBar(ObjectReader& reader, Node& app, int timeoutMs);

}  // namespace

// Gives the facts an attribute needs as bits that can be joined: AXRole with AXTitle needs kRole,
// kState, kIfaces and kProps. The flags must cover what attributeValue tests for the same name,
// since a fact not held is answered there as an error or as no value.
uint32_t fetchesFor(const std::string& name) {
  // Hashed: every attribute of every element read passes here.
  static const std::unordered_map<std::string_view, uint32_t> kNeeds{
      {"AXRole", kRole | kState | kIfaces},
      {"AXSubrole", kRole | kState | kIfaces},
      {"AXRoleDescription", kRole | kState | kIfaces},
      {"AXTitle", kProps},
      {"AXDescription", kProps},
      {"AXHelp", kProps},
      {"AXPlaceholderValue", kProps},
      {"AXIdentifier", kProps},
      {"AXParent", kParent},
      {"AXPosition", kExtents | kProps | kState},
      {"AXSize", kExtents | kProps | kState},
      {"AXFrame", kExtents | kProps | kState},
      {"AXEnabled", kState},
      {"AXFocused", kState},
      {"AXSelected", kState | kIfaces},
      {"AXExpanded", kState},
      {"AXModal", kState},
      {"AXChildren", kChildren | kProps},
      {"AXValue", kState | kIfaces | kProps | kText | kValue},
      {"AXMinValue", kValue | kIfaces},
      {"AXMaxValue", kValue | kIfaces},
      {"AXNumberOfCharacters", kText},
      {"AXURL", kDocument},
      {"AXMenuItemCmdChar", kActions | kProps},
      {"AXMenuItemCmdModifiers", kActions | kProps},
      {"AXMenuItemCmdVirtualKey", kActions | kProps},
      {"AXWindow", kProps},
      {"AXWindowNumber", kExtents | kProps | kState},
      {"AXVerticalScrollBar", kChildren},
      {"AXHorizontalScrollBar", kChildren},
  };
  auto it = kNeeds.find(std::string_view(name));
  // Zero means nothing to read beforehand, not that the name is unsupported: AXWindows and
  // AXDefaultButton are not listed and send their own queries when answered.
  return it == kNeeds.end() ? 0 : it->second;
}

// Answers one attribute from a node that should already hold the facts fetchesFor names. Branches
// that need more, such as a window's identity or the children's roles, ask for it themselves
// within the element's timeout. The value is meaningful only with Success.
AXStatus attributeValue(ObjectReader& reader, const AtspiElement& el, Node& n, const std::string& name, Value* out) {
  const Attr attr = attrOf(name);
  const int t = reader.timeoutMs(el);
  // The application's root is asked through appValue first. What that leaves unsupported, such as
  // AXTitle or AXChildren, is then answered below as for any other object.
  if (n.object.path == kRootPath && el.face() == Face::Object) {
    AXStatus s = appValue(reader, el, n, name, out);
    if (s != AXStatus::AttributeUnsupported) return s;
  }
  const bool barItem = el.face() == Face::BarItem;
  // Returns nothing when the fact is held, else the status to return. Errors are looked up by the
  // exact flag, so callers must pass one flag at a time, not a joined mask.
  auto missing = [&](uint32_t fetch) -> std::optional<AXStatus> {
    if (n.have & fetch) return std::nullopt;
    auto it = n.errors.find(fetch);
    std::string err = it == n.errors.end() ? "" : it->second;
    return static_cast<AXStatus>(statusForError(err, platform::code(AXStatus::AttributeUnsupported)));
  };
  // Looks at the fetch before the bit, so that states which never arrived give an error and not
  // false.
  auto boolState = [&](int state) -> AXStatus {
    if (auto m = missing(kState)) return *m;
    *out = Value(hasState(n.states, state));
    return AXStatus::Success;
  };

  if (attr == Attr::Role || attr == Attr::Subrole || attr == Attr::RoleDescription) {
    if (auto m = missing(kState)) return *m;
    // The role is translated from the facts as a whole, not from the toolkit's role alone, which
    // is why states and interfaces are fetched along with it.
    AxRole r = translateRole(reader.factsOf(el, n, t));
    if (attr == Attr::Subrole) {
      if (!r.subrole) return AXStatus::NoValue;
      *out = Value(*r.subrole);
    } else {
      *out = Value(r.role);
    }
    return AXStatus::Success;
  }
  if (attr == Attr::Title) {
    if (auto m = missing(kProps)) return *m;
    // Applies to the bar face as well, and comes before the name is looked at; AXDescription makes
    // the same test.
    if (reader.repeatsShownText(el, n, t)) return AXStatus::NoValue;
    // A menu inside a menu bar carries the title on its bar face only.
    if (!barItem && n.role == ATSPI_ROLE_MENU && reader.parentIsMenuBar(n, t)) return AXStatus::NoValue;
    *out = nonEmpty(n.name);
    // Browsers leave their windows unnamed; the window list shows the X title.
    if (out->isNull() && !barItem && isWindowRole(n.role)) {
      // The window's identity is looked up only for an unnamed window, so named objects do not pay
      // for it.
      if (auto id = reader.windowIdentity(el, n, t)) *out = nonEmpty(id->title);
    }
    return out->isNull() ? AXStatus::NoValue : AXStatus::Success;
  }
  if (attr == Attr::Description || attr == Attr::Help || attr == Attr::PlaceholderValue || attr == Attr::Identifier) {
    if (auto m = missing(kProps)) return *m;
    // Each source below fills this string or leaves it empty, and empty ends as NoValue.
    std::string v;
    if (attr == Attr::Description) {
      if (reader.repeatsShownText(el, n, t)) return AXStatus::NoValue;
      v = n.description;
    } else if (attr == Attr::Help) {
      if (auto it = n.attributes.find("tooltip"); it != n.attributes.end()) v = it->second;
    } else if (attr == Attr::PlaceholderValue) {
      // The first key takes precedence: the test for an empty string keeps the second from
      // overwriting it.
      for (const char* key : {"placeholder-text", "placeholder"}) {
        if (auto it = n.attributes.find(key); it != n.attributes.end() && v.empty()) v = it->second;
      }
    } else {
      v = n.accessibleId;
      // The object's own accessible id wins; the "id" attribute is only a substitute for an empty
      // one.
      if (v.empty()) {
        if (auto it = n.attributes.find("id"); it != n.attributes.end()) v = it->second;
      }
    }
    *out = nonEmpty(v);
    return out->isNull() ? AXStatus::NoValue : AXStatus::Success;
  }
  if (attr == Attr::Position || attr == Attr::Size || attr == Attr::Frame) {
    if (auto m = missing(kExtents)) return *m;
    auto e = reader.extentOf(el, n, t);
    // Where no one knows the window's place only the size is known.
    if (!e || (!e->placed && attr != Attr::Size)) return AXStatus::NoValue;
    // A copy, so that emptying the size below does not alter the reader's extent.
    auto r = std::optional<platform::Rect>(e->rect);
    // A closed menu keeps its last extents here; the core knows one by its empty size.
    if (!barItem && (n.role == ATSPI_ROLE_MENU || n.role == ATSPI_ROLE_POPUP_MENU) && (n.have & kState) &&
        !hasState(n.states, ATSPI_STATE_SHOWING)) {
      // Only the size is cleared. A closed menu last shown at 40,20 with 200 by 300 answers a
      // frame at 40,20 of 0 by 0. A menu whose states are not held keeps its size, as it cannot be
      // told to be closed.
      r->size = platform::Size{0, 0};
    }
    if (attr == Attr::Position) {
      *out = Value(r->origin);
    } else if (attr == Attr::Size) {
      *out = Value(r->size);
    } else {
      *out = Value(*r);
    }
    return AXStatus::Success;
  }
  if (attr == Attr::Enabled) {
    if (auto m = missing(kState)) return *m;
    *out = Value(isEnabled(n.states));
    return AXStatus::Success;
  }
  if (attr == Attr::Focused) return boolState(ATSPI_STATE_FOCUSED);
  if (attr == Attr::Selected) {
    if (auto m = missing(kState)) return *m;
    // These facts are filled from what the node already holds instead of through factsOf; whether
    // the attribute applies at all is settled before its value.
    NodeFacts f{n.role, n.states, n.ifaces, barItem, false};
    if (!hasSelectedAttribute(f)) return AXStatus::AttributeUnsupported;
    bool selected = hasState(n.states, ATSPI_STATE_SELECTED);
    // For a menu's title in the bar, being open counts as being selected.
    if (barItem) selected = selected || hasState(n.states, ATSPI_STATE_EXPANDED);
    *out = Value(selected);
    return AXStatus::Success;
  }
  if (attr == Attr::Expanded) {
    if (auto m = missing(kState)) return *m;
    // An object that cannot expand is unsupported, so a false answer always means one that can
    // expand and is collapsed.
    if (!hasState(n.states, ATSPI_STATE_EXPANDABLE) || barItem) return AXStatus::AttributeUnsupported;
    *out = Value(hasState(n.states, ATSPI_STATE_EXPANDED));
    return AXStatus::Success;
  }
  if (attr == Attr::Modal) {
    // The role is tested before the state, so an object that is no window is unsupported even when
    // its states failed to arrive.
    if (!isWindowRole(n.role)) return AXStatus::AttributeUnsupported;
    return boolState(ATSPI_STATE_MODAL);
  }
  if (attr == Attr::Children) {
    // A child list that failed is an error only when the props are missing too. With them held,
    // childrenOf decides, and an empty array is a valid answer.
    if (auto m = missing(kChildren)) {
      if (!(n.have & kProps)) return *m;
    }
    platform::Value::Array arr;
    for (auto& c : reader.childrenOf(el, n, true)) arr.push_back(Value(std::move(c)));
    *out = Value(std::move(arr));
    return AXStatus::Success;
  }
  if (attr == Attr::Parent) {
    // A menu in a menu bar is one object with two elements. For menu M in bar B, the parent of M
    // is M's bar face, and the parent of that face is B. This must precede the plain parent below,
    // which would skip the bar face.
    if (!barItem && n.role == ATSPI_ROLE_MENU && reader.parentIsMenuBar(n, t)) {
      *out = Value(makeElement(n.object, Face::BarItem));
      return AXStatus::Success;
    }
    if (auto m = missing(kParent)) return *m;
    // The application's root ends the chain, even if it names a parent.
    if (!n.parent || n.parent->isNull() || n.object.path == kRootPath) return AXStatus::NoValue;
    Face face = Face::Object;
    *out = Value(makeElement(*n.parent, face));
    return AXStatus::Success;
  }
  if (attr == Attr::Value) {
    if (auto m = missing(kState)) return *m;
    // The order of the tests below matters, since one object can fit several: what its role
    // settles comes first, then a number, then a combo box's choice, then text.
    NodeFacts f = reader.factsOf(el, n, t);
    AxRole r = translateRole(f);
    if (barItem || f.textRun) return AXStatus::NoValue;
    if (r.role == "AXDisclosureTriangle") {
      *out = Value(hasState(n.states, ATSPI_STATE_EXPANDED) ? 1 : 0);
      return AXStatus::Success;
    }
    // Answered before the Value interface is looked at, so a check box that also has a number
    // still reports its check state.
    if (isCheckRole(n.role)) {
      *out = Value(checkValue(f));
      return AXStatus::Success;
    }
    // An object with both a number and text, such as a spin button, answers with the number. If
    // the number did not arrive, the later branches still get their turn.
    if ((n.ifaces & kHasValue) && (n.have & kValue) && n.current) {
      // A scroll bar is given as a share of its range, other objects as the raw number.
      if (n.role == ATSPI_ROLE_SCROLL_BAR) {
        *out = Value(fraction(n).value_or(0));
      } else {
        *out = Value(*n.current);
      }
      return AXStatus::Success;
    }
    // This branch always returns, so a combo box does not reach the text branch below.
    if (n.role == ATSPI_ROLE_COMBO_BOX) {
      // A web select is named by its label; it shows its chosen option.
      *out = f.optionsInPlace ? nonEmpty(shownOption(reader, n, t).value_or("")) : nonEmpty(n.name);
      return out->isNull() ? AXStatus::NoValue : AXStatus::Success;
    }
    if ((n.ifaces & kHasText) && (n.have & kText) && n.text) {
      // No shown text is NoValue, which differs from text that is there and empty.
      auto shown = shownText(*n.text);
      if (!shown) return AXStatus::NoValue;
      *out = Value(std::move(*shown));
      return AXStatus::Success;
    }
    return AXStatus::NoValue;
  }
  if (attr == Attr::MinValue || attr == Attr::MaxValue) {
    if (!(n.ifaces & kHasValue) || !(n.have & kValue)) return AXStatus::AttributeUnsupported;
    // Fixed bounds to go with fraction(), which puts the bar's AXValue between 0 and 1; the
    // toolkit's own bounds would not fit that value.
    if (n.role == ATSPI_ROLE_SCROLL_BAR) {
      *out = Value(attr == Attr::MinValue ? 0.0 : 1.0);
      return AXStatus::Success;
    }
    auto v = attr == Attr::MinValue ? n.minimum : n.maximum;
    if (!v) return AXStatus::NoValue;
    *out = Value(*v);
    return AXStatus::Success;
  }
  if (attr == Attr::NumberOfCharacters) {
    // Missing text is unsupported and not a length of 0, which stands for text that is empty.
    if (!(n.have & kText) || !n.text) return AXStatus::AttributeUnsupported;
    *out = Value(static_cast<int64_t>(n.text->size()));
    return AXStatus::Success;
  }
  if (attr == Attr::URL) {
    if (auto m = missing(kDocument)) return *m;
    auto u = urlOf(n);
    if (!u) return AXStatus::NoValue;
    *out = Value(*u);
    return AXStatus::Success;
  }
  if (attr == Attr::MenuItemCmdChar || attr == Attr::MenuItemCmdModifiers || attr == Attr::MenuItemCmdVirtualKey) {
    if (auto m = missing(kActions)) return *m;
    // An action's entry holds its name first and its key binding third, so shorter entries are
    // passed over. The first binding that can be parsed settles the answer.
    for (const auto& a : n.actions) {
      if (a.size() < 3 || a[2].empty()) continue;
      // The item's name goes in with the binding, which is why fetchesFor asks for kProps beside
      // kActions.
      auto sc = menuKeyBinding(a[2], n.name);
      if (!sc) continue;
      if (attr == Attr::MenuItemCmdModifiers) {
        *out = Value(sc->modifiers);
      } else if (attr == Attr::MenuItemCmdChar && sc->character) {
        *out = Value(*sc->character);
      } else if (attr == Attr::MenuItemCmdVirtualKey && sc->virtualKey) {
        *out = Value(static_cast<int64_t>(*sc->virtualKey));
      } else {
        // The binding was understood but lacks the part asked for. Later actions are not tried, so
        // character, modifiers and virtual key all come from the same binding.
        return AXStatus::NoValue;
      }
      return AXStatus::Success;
    }
    return AXStatus::NoValue;
  }
  if (attr == Attr::Window) {
    auto w = reader.windowOf(n, t);
    if (!w) return AXStatus::NoValue;
    *out = Value(makeElement(*w));
    return AXStatus::Success;
  }
  if (attr == Attr::WindowNumber) {
    if (barItem || !isWindowRole(n.role)) return AXStatus::AttributeUnsupported;
    auto id = reader.windowIdentity(el, n, t);
    // An id of 0 is treated as unknown and is not handed out as a window number.
    if (!id || id->id == 0) return AXStatus::NoValue;
    *out = Value(static_cast<int64_t>(id->id));
    return AXStatus::Success;
  }
  if (attr == Attr::DefaultButton) {
    if (!isWindowRole(n.role)) return AXStatus::AttributeUnsupported;
    // GTK 4 offers no Collection to ask, and sets IS_DEFAULT on nothing
    // (none of gtk4-widget-factory's 949 objects): a search of the window
    // found nothing, and cost every binding 200-300 ms.
    if (reader.planOf(n.object.bus, t).focusSearched) return AXStatus::NoValue;
    // The mask must be built from a 64-bit one: this state's number lies above 31, so shifting a
    // plain int that far would be undefined.
    auto b = collectionMatch(reader, n.object, uint64_t{1} << ATSPI_STATE_IS_DEFAULT, std::nullopt, t);
    if (!b) return AXStatus::NoValue;
    *out = Value(makeElement(*b));
    return AXStatus::Success;
  }
  if (attr == Attr::VerticalScrollBar || attr == Attr::HorizontalScrollBar) {
    if (n.role != ATSPI_ROLE_SCROLL_PANE) return AXStatus::AttributeUnsupported;
    auto kids = reader.liveChildren(n, t);
    std::vector<Node*> nodes;
    // The pointers are kept while get() is called for the next child, so this relies on the store
    // leaving its nodes where they are.
    for (auto& k : kids) nodes.push_back(&reader.store().get(k));
    // Roles and states are asked for all children together instead of in a round trip for each.
    reader.fetchMany(nodes, kRole | kState, t);
    const int orientation = attr == Attr::VerticalScrollBar ? ATSPI_STATE_VERTICAL : ATSPI_STATE_HORIZONTAL;
    for (Node* k : nodes) {
      // Direction is a state on the bar, not a role of its own, so both must match; the first such
      // child is taken.
      if (k->role == ATSPI_ROLE_SCROLL_BAR && hasState(k->states, orientation)) {
        *out = Value(makeElement(k->object));
        return AXStatus::Success;
      }
    }
    return AXStatus::NoValue;
  }
  return AXStatus::AttributeUnsupported;
}

namespace {

// Answers what is particular to an application, mostly from its windows, which are the children
// with a window role.
AXStatus appValue(ObjectReader& reader, const AtspiElement& el, Node& n, const std::string& name, Value* out) {
  const Attr attr = attrOf(name);
  const int t = reader.timeoutMs(el);
  auto windows = [&](bool showingOnly) {
    std::vector<Node*> kids, out;
    for (auto& c : reader.childrenOf(el, n, false)) kids.push_back(&reader.store().get(c.as<AtspiElement>()->object()));
    reader.fetchMany(kids, kRole | kState, t);
    for (Node* k : kids) {
      if (!isWindowRole(k->role)) continue;
      // Either state is enough to count as on screen; a window is left out only when it has
      // neither.
      if (showingOnly && !hasState(k->states, ATSPI_STATE_SHOWING) && !hasState(k->states, ATSPI_STATE_VISIBLE)) {
        continue;
      }
      out.push_back(k);
    }
    return out;
  };
  if (attr == Attr::Role) {
    *out = Value("AXApplication");
    return AXStatus::Success;
  }
  // NoValue, because unsupported would send the read on to the general role branch.
  if (attr == Attr::Subrole) return AXStatus::NoValue;
  if (attr == Attr::Windows) {
    platform::Value::Array arr;
    for (Node* w : windows(true)) arr.push_back(Value(makeElement(w->object)));
    *out = Value(std::move(arr));
    return AXStatus::Success;
  }
  // Both names take the first active window. They differ when none is active: with an inactive
  // dialog and an inactive frame, AXMainWindow gives the frame and AXFocusedWindow gives NoValue.
  if (attr == Attr::FocusedWindow || attr == Attr::MainWindow) {
    auto all = windows(true);
    for (Node* w : all) {
      if (hasState(w->states, ATSPI_STATE_ACTIVE)) {
        *out = Value(makeElement(w->object));
        return AXStatus::Success;
      }
    }
    if (attr == Attr::MainWindow) {
      for (Node* w : all) {
        if (w->role == ATSPI_ROLE_FRAME) {
          *out = Value(makeElement(w->object));
          return AXStatus::Success;
        }
      }
    }
    return AXStatus::NoValue;
  }
  if (attr == Attr::FocusedUIElement) {
    auto f = focusedIn(reader, n, t);
    if (!f) return AXStatus::NoValue;
    *out = Value(makeElement(*f));
    return AXStatus::Success;
  }
  if (attr == Attr::MenuBar) {
    std::optional<ObjectRef> bar;
    // A state mask of 0 leaves the role as the only condition. Where the plan says the bar is
    // searched for, this query is skipped.
    if (!reader.planOf(n.object.bus, t).menuBarSearched) bar = collectionMatch(reader, n.object, 0, ATSPI_ROLE_MENU_BAR, t);
    // GTK 3 answers the role match with a menu item, Qt not at all: believe
    // only a menu bar, else look for one.
    // Nor a bar its toolkit does not show (Firefox keeps one hidden until Alt).
    if (bar) {
      Node& b = reader.store().get(*bar);
      reader.fetchMany({&b}, kRole | kState, t);
      // The match is only a candidate: a wrong role or a hidden bar resets it, which leads into
      // the search below.
      if (b.role != ATSPI_ROLE_MENU_BAR || isHidden(b, reader.planOf(n.object.bus, t))) bar.reset();
    }
    if (!bar) bar = findMenuBar(reader, n, t);
    if (!bar) return AXStatus::NoValue;
    *out = Value(makeElement(*bar));
    return AXStatus::Success;
  }
  // NoValue here keeps the general branches from asking for an extent, a parent or a window on the
  // application's root.
  if (attr == Attr::ExtrasMenuBar || attr == Attr::Position || attr == Attr::Size || attr == Attr::Parent ||
      attr == Attr::Window) {
    return AXStatus::NoValue;
  }
  // With no windows or none active, the answer is false and not NoValue.
  if (attr == Attr::Frontmost) {
    auto all = windows(true);
    bool active = std::any_of(all.begin(), all.end(), [](Node* w) { return hasState(w->states, ATSPI_STATE_ACTIVE); });
    *out = Value(active);
    return AXStatus::Success;
  }
  return AXStatus::AttributeUnsupported;
}

std::optional<ObjectRef> findMenuBar(ObjectReader& reader, Node& app, int timeoutMs) {
  // Menu bars sit near the top of a window; a bounded search level by level.
  constexpr int kMaxDepth = 8;
  // With the depth limit, this caps the cost of a large tree. A bar beyond either limit is
  // reported as not found.
  constexpr size_t kMaxNodes = 600;
  // Where the search runs on every look, the objects it meets are those the
  // walk reads next: it reads them as the walk would, a level at once, and
  // the walk finds those answers held (else each was read twice). So it
  // runs on a browser's every look too: its bar is hidden or absent.
  const CallPlan& plan = reader.planOf(app.object.bus, timeoutMs);
  const bool readsForWalk = (plan.menuBarSearched || plan.browser) && plan.readAhead;
  // The props are added only when the walk will use them; the search itself needs just role and
  // state.
  const uint32_t searched = readsForWalk ? kRole | kState | kProps : kRole | kState;
  std::vector<Node*> level{&app};
  size_t visited = 0;
  for (int depth = 0; depth < kMaxDepth && !level.empty() && visited < kMaxNodes; ++depth) {
    // No menu bar sits among a list's rows or a long list of anything: such
    // a list is not asked for (a tree view's cells cost a call each).
    std::erase_if(level, [](Node* p) {
      // The application's root is exempt however many children it has. An object whose props are
      // not held is not judged by its count, since childCount comes with them.
      return p->object.path != kRootPath && (p->have & kProps) &&
             ((p->have & kState && hasState(p->states, ATSPI_STATE_MANAGES_DESCENDANTS)) ||
              p->childCount > kMostChildrenAhead);
    });
    // The level's child lists are asked for together: one wait a level.
    for (Node* parent : level) {
      // The props have to be in hand before childlessByCount is asked, so that an object known to
      // have no children costs no list call. The root is asked regardless of its count.
      reader.store().fill(*parent, kProps, timeoutMs);
      if (parent->object.path == kRootPath || !reader.store().childlessByCount(*parent)) {
        reader.store().send(*parent, kChildren | kProps, timeoutMs);
      }
    }
    std::vector<Node*> next;
    std::vector<const Node*> listers;
    for (Node* parent : level) {
      for (const ObjectRef& c : reader.liveChildren(*parent, timeoutMs)) {
        // The cap counts the level being gathered too: with 590 visited, 10 more are taken and the
        // rest passed over.
        if (c.isNull() || visited + next.size() >= kMaxNodes) continue;
        Node& k = reader.store().get(c);
        if (readsForWalk) reader.ahead().readAhead(k, parent->object, timeoutMs);
        next.push_back(&k);
        // listers runs parallel to next, so listers[i] is the parent that listed next[i]. Both
        // must grow together, and next must not be filtered until the loop that pairs them is
        // done.
        listers.push_back(parent);
      }
    }
    // Menus and their items hold no menu bar; closed menus are not searched.
    const auto searchedBelow = [](const Node& k) {
      return k.role != ATSPI_ROLE_MENU && k.role != ATSPI_ROLE_MENU_ITEM && hasState(k.states, ATSPI_STATE_SHOWING);
    };
    // Where the search reads for the walk and no cache or events hold the
    // facts (reading ahead then sends these already), each object's next
    // reads (its child list, what its record needs) go out as soon as its
    // facts are in, not after the whole level's: a narrow level leaves the
    // application idle for its round trips, which those reads fill. Its
    // place came with its facts: what lies outside its window gets no
    // record reads.
    const bool streams = readsForWalk && !plan.objectCache && !plan.eventsKeepFacts;
    // True only if another level will be searched; on the last one, reads for the level below
    // would serve no search.
    const bool deeper = depth + 1 < kMaxDepth && visited + next.size() < kMaxNodes;
    for (Node* k : next) reader.store().send(*k, searched, timeoutMs);
    // One deadline serves the whole level. With a timeout of 500 ms, 40 silent objects cost about
    // 500 ms together, not 500 ms each.
    const double until = deadlineAfter(timeoutMs);
    for (size_t i = 0; i < next.size(); ++i) {
      Node* k = next[i];
      reader.store().collect(*k, searched | (streams ? uint32_t{kExtents | kIfaces} : 0u), until);
      if (streams) {
        auto& windows = reader.heldWindows();
        const Node& lister = *listers[i];
        // Records the window each object lies in, passed down a level at a time. For window W
        // holding panel P holding button B, P gets W from its role, then B gets W from P's entry.
        // An entry already there is kept.
        if (isWindowRole(lister.role)) {
          windows.try_emplace(keyOf(k->object), lister.object);
        } else if (auto w = windows.find(keyOf(lister.object)); w != windows.end()) {
          windows.try_emplace(keyOf(k->object), w->second);
        }
      }
      // An object that names another parent (a popover) is not the walk's here.
      const bool ownChild = !k->parent || k->parent->isNull() || *k->parent == listers[i]->object;
      // Later reads go only to objects the search will go below; one whose role did not arrive
      // cannot be judged and gets none.
      if (streams && deeper && ownChild && (k->have & kRole) && searchedBelow(*k) &&
          !hasState(k->states, ATSPI_STATE_MANAGES_DESCENDANTS))
        reader.ahead().sendLaterReads(*k, timeoutMs);
    }
    // Looked at only once the level is complete, so the bar nearest the top wins, and within a
    // level the first in child order.
    for (Node* k : next) {
      if (k->role == ATSPI_ROLE_MENU_BAR && !isHidden(*k, plan)) return k->object;
    }
    // Pruned before counting, so only objects searched further use up the cap: 40 children of
    // which 30 are closed or menus add 10 to visited.
    std::erase_if(next, [&](Node* k) { return !searchedBelow(*k); });
    visited += next.size();
    level = std::move(next);
  }
  return std::nullopt;
}

}  // namespace

// Finds the first application with an active window and answers from it alone. There is no element
// to take a timeout from, so the default is used, and without a bus connection even AXRole fails.
AXStatus systemWideValue(ObjectReader& reader, const std::string& name, Value* out) {
  if (!AtspiBus::instance().ensureConnected()) return AXStatus::CannotComplete;
  const int t = timeoutOf(kDefaultTimeoutSeconds);
  if (name == "AXRole") {
    *out = Value("AXSystemWide");
    return AXStatus::Success;
  }
  if (name != "AXFocusedApplication" && name != "AXFocusedUIElement") return AXStatus::AttributeUnsupported;
  for (const auto& app : reader.applications(t)) {
    Node& an = reader.store().get(app);
    auto kids = reader.liveChildren(an, t);
    std::vector<Node*> nodes;
    for (auto& k : kids) nodes.push_back(&reader.store().get(k));
    // The windows' states are dropped and read again, because a held active state could still name
    // the application the user has just left.
    for (Node* k : nodes) reader.store().forget(*k, kState);
    reader.fetchMany(nodes, kRole | kState, t);
    bool active = std::any_of(nodes.begin(), nodes.end(), [](Node* k) {
      return isWindowRole(k->role) && hasState(k->states, ATSPI_STATE_ACTIVE);
    });
    if (!active) continue;
    if (name == "AXFocusedApplication") {
      *out = Value(makeElement(app));
      return AXStatus::Success;
    }
    auto f = focusedIn(reader, an, t);
    // An active application without a focused object ends the search; the remaining applications
    // are not asked.
    if (!f) return AXStatus::NoValue;
    *out = Value(makeElement(*f));
    return AXStatus::Success;
  }
  return AXStatus::NoValue;
}

}  // namespace tamsel::linuxdesk
