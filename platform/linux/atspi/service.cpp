// Everything but attribute reads: elements for a pid, writes, actions, hit
// tests, owning pids, time-outs, trust, and the factory.
#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/atspi/service.h"
#include "platform/linux/x11/accessible_window.h"

namespace tamsel::linuxdesk {
namespace {

using Face = AtspiElement::Face;

constexpr int kMaxHitDepth = 64;
constexpr int kTrustTimeoutMs = 2000;

RaiseWindowHook& raiseHook() {
  static RaiseWindowHook hook = x11RaiseWindow;
  return hook;
}

WindowOriginHook& originHook() {
  static WindowOriginHook hook = x11WindowOrigin;
  return hook;
}

void appendBitArray(DBusMessageIter* it, const std::vector<uint32_t>& words) {
  DBusMessageIter arr;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "i", &arr);
  for (uint32_t w : words) {
    int32_t v = static_cast<int32_t>(w);
    dbus_message_iter_append_basic(&arr, DBUS_TYPE_INT32, &v);
  }
  dbus_message_iter_close_container(it, &arr);
}

// A Collection match rule: objects in all of `states` (and of `role`, when given).
void appendMatchRule(DBusMessageIter* it, uint64_t states, std::optional<uint32_t> role) {
  DBusMessageIter rule;
  dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &rule);
  appendBitArray(&rule, {static_cast<uint32_t>(states & 0xffffffffu), static_cast<uint32_t>(states >> 32)});
  int32_t all = ATSPI_Collection_MATCH_ALL;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  DBusMessageIter attrs;
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &attrs);
  dbus_message_iter_close_container(&rule, &attrs);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  std::vector<uint32_t> roles(4, 0);
  if (role && *role < 128) roles[*role / 32] |= 1u << (*role % 32);
  appendBitArray(&rule, roles);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  DBusMessageIter ifaces;
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "s", &ifaces);
  dbus_message_iter_close_container(&rule, &ifaces);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  dbus_bool_t invert = FALSE;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
  dbus_message_iter_close_container(it, &rule);
}

AXStatus statusOf(const Reply& r, AXStatus unsupported) {
  return static_cast<AXStatus>(statusForError(r.errorName(), platform::code(unsupported)));
}

Call setProperty(const ObjectRef& o, const char* iface, const char* prop) {
  Call c(o, kIfaceProperties, "Set");
  c.str(iface).str(prop);
  return c;
}

}  // namespace

void setRaiseWindowHook(RaiseWindowHook hook) { raiseHook() = hook ? std::move(hook) : x11RaiseWindow; }
void setWindowOriginHook(WindowOriginHook hook) { originHook() = hook ? std::move(hook) : x11WindowOrigin; }

std::optional<platform::Point> windowOrigin(Pid pid, const std::string& title, int width, int height) {
  return originHook()(pid, title, width, height);
}

AXStatus raiseWindow(Pid pid, const std::string& title, const platform::Rect& frame) {
  return raiseHook()(pid, title, frame);
}

std::unique_ptr<platform::Accessibility> makeAtspiAccessibility(bool keepFacts) {
  return std::make_unique<AtspiService>(keepFacts);
}

// ---- elements ----

Element AtspiService::applicationElement(Pid pid) {
  const int t = timeoutOf(kDefaultTimeoutSeconds);
  if (!AtspiBus::instance().ensureConnected()) return makeElement(ObjectRef{"", kRootPath});
  if (auto it = pidBus_.find(pid); it != pidBus_.end()) {
    // A bus name is never reused, but the process behind a pid may change;
    // one command asks for the application several times within a moment.
    const double now = monotonicSeconds();
    if (now - pidCheckedAt_[pid] < kFactLifetimeSeconds) return makeElement(ObjectRef{it->second, kRootPath});
    if (AtspiBus::instance().unixProcessId(it->second, t) == pid) {
      pidCheckedAt_[pid] = now;
      return makeElement(ObjectRef{it->second, kRootPath});
    }
    busPid_.erase(it->second);
    pidBus_.erase(it);
    pidCheckedAt_.erase(pid);
  }
  auto apps = applications(t);
  std::vector<PendingCall> calls;
  for (const auto& a : apps) {
    Call c("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    c.str(a.bus);
    calls.push_back(AtspiBus::instance().send(std::move(c), t));
  }
  std::string found;
  for (size_t i = 0; i < calls.size(); ++i) {
    auto p = replyU32(calls[i].wait());
    if (!p) continue;
    busPid_[apps[i].bus] = static_cast<Pid>(*p);
    if (static_cast<Pid>(*p) == pid && found.empty()) found = apps[i].bus;
  }
  AtspiBus::instance().pump();
  if (!found.empty()) {
    pidBus_[pid] = found;
    pidCheckedAt_[pid] = monotonicSeconds();
    // On first contact: listening to the toolkit's events is part of the
    // connection, not of the first walk.
    factsKept(found, t);
  }
  return makeElement(ObjectRef{found, kRootPath});
}

std::optional<ObjectRef> AtspiService::heldMatch(const ObjectRef& root, uint64_t states,
                                                 std::optional<uint32_t> role) {
  for (Node* n : store_.nodesOf(root.bus)) {
    if (!(n->have & kState) || (n->states & states) != states) continue;
    if (role && (!(n->have & kRole) || n->role != *role)) continue;
    if (hasState(n->states, ATSPI_STATE_DEFUNCT)) continue;
    return n->object;
  }
  return std::nullopt;
}

Element AtspiService::systemWideElement() { return makeElement(ObjectRef{kRegistryBus, kRootPath}, Face::SystemWide); }

std::optional<ObjectRef> AtspiService::collectionMatch(const ObjectRef& root, uint64_t states,
                                                       std::optional<uint32_t> role, int timeoutMs) {
  // Kept while the application announces nothing: any event may move focus.
  const bool kept = factsKeptNow(root.bus);
  const std::string key = root.path + '\n' + std::to_string(states) + '\n' + std::to_string(role.value_or(~0u));
  if (kept) {
    auto app = collectionAnswers_.find(root.bus);
    if (app != collectionAnswers_.end()) {
      if (auto it = app->second.find(key); it != app->second.end()) return it->second;
    }
  }
  if (bulkDear_.count(root.bus)) return heldMatch(root, states, role);
  Call c(root, kIfaceCollection, "GetMatches");
  appendMatchRule(c.iter(), states, role);
  c.u32(ATSPI_Collection_SORT_ORDER_CANONICAL).i32(1).boolean(true);
  Reply r = AtspiBus::instance().call(std::move(c), timeoutMs);
  auto refs = replyObjectRefs(r);
  std::optional<ObjectRef> found;
  if (refs && !refs->empty() && !refs->front().isNull()) found = refs->front();
  if (kept && r.ok()) collectionAnswers_[root.bus][key] = found;
  return found;
}

// ---- writes ----

AXStatus AtspiService::setAttribute(const Element& e, const std::string& name, const Value& value) {
  auto* el = e.as<AtspiElement>();
  if (!el) return AXStatus::IllegalArgument;
  if (el->face() == Face::SystemWide) return AXStatus::AttributeUnsupported;
  // Asking for the full tree has no counterpart: every tree is complete here.
  if (name == "AXManualAccessibility" || name == "AXEnhancedUserInterface") return AXStatus::AttributeUnsupported;
  Node* n = nullptr;
  const std::string probe[] = {"#write"};
  AXStatus s = readNode(*el, probe, &n);
  if (s != AXStatus::Success) return s;
  store_.send(*n, kState | kIfaces, timeoutMs(*el));
  store_.collect(*n, kState | kIfaces, deadlineAfter(timeoutMs(*el)));
  const int t = timeoutMs(*el);
  const ObjectRef obj = n->object;
  const uint32_t ifaces = n->ifaces;
  const uint32_t role = n->role;
  AXStatus result = AXStatus::AttributeUnsupported;
  if (name == "AXValue") {
    if (value.isString() && (ifaces & kHasEditableText)) {
      Call c(obj, kIfaceEditableText, "SetTextContents");
      c.str(*value.asString());
      Reply r = AtspiBus::instance().call(std::move(c), t);
      auto ok = replyBool(r);
      result = !r.ok() ? statusOf(r, AXStatus::AttributeUnsupported) : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
    } else if (value.number() && (ifaces & kHasValue)) {
      double v = *value.number();
      if (role == ATSPI_ROLE_SCROLL_BAR) {
        store_.send(*n, kValue, t);
        store_.collect(*n, kValue, deadlineAfter(timeoutMs(*el)));
        double lo = n->minimum.value_or(0), hi = n->maximum.value_or(0);
        v = lo + std::clamp(v, 0.0, 1.0) * (hi - lo);
      }
      Reply r = AtspiBus::instance().call(std::move(setProperty(obj, kIfaceValue, "CurrentValue").variantDouble(v)), t);
      result = r.ok() ? AXStatus::Success : statusOf(r, AXStatus::AttributeUnsupported);
    } else {
      result = AXStatus::IllegalArgument;
    }
  } else if (name == "AXFocused") {
    if (!value.isBool()) return AXStatus::IllegalArgument;
    if (!*value.asBool()) return AXStatus::Success;
    Reply r = AtspiBus::instance().call(Call(obj, kIfaceComponent, "GrabFocus"), t);
    auto ok = replyBool(r);
    result = !r.ok() ? statusOf(r, AXStatus::AttributeUnsupported) : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
  } else if (name == "AXExpanded") {
    if (!value.isBool()) return AXStatus::IllegalArgument;
    result = setExpanded(*n, *value.asBool(), t);
  } else if (name == "AXSelectedText") {
    if (!value.isString()) return AXStatus::IllegalArgument;
    result = (ifaces & kHasEditableText) ? insertAtCaret(obj, *value.asString(), t)
                                         : AXStatus::AttributeUnsupported;
  } else if (name == "AXSelected") {
    if (!value.isBool()) return AXStatus::IllegalArgument;
    store_.send(*n, kParent, t);
    store_.collect(*n, kParent, deadlineAfter(t));
    if (!(n->have & kParent) || !n->parent || n->parent->isNull()) return AXStatus::AttributeUnsupported;
    auto index = replyI32(AtspiBus::instance().call(Call(obj, kIfaceAccessible, "GetIndexInParent"), t));
    if (!index) return AXStatus::CannotComplete;
    Call c(*n->parent, kIfaceSelection, *value.asBool() ? "SelectChild" : "DeselectChild");
    c.i32(*index);
    Reply r = AtspiBus::instance().call(std::move(c), t);
    auto ok = replyBool(r);
    result = !r.ok() ? statusOf(r, AXStatus::AttributeUnsupported) : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
  }
  forgetAfterActing(obj.bus);
  return result;
}

AXStatus AtspiService::isAttributeSettable(const Element& e, const std::string& name, bool* settable) {
  auto* el = e.as<AtspiElement>();
  if (!el || !settable) return AXStatus::IllegalArgument;
  const CallBudget budget(timeoutMs(*el));
  *settable = false;
  if (el->face() != Face::Object) return AXStatus::Success;
  Node* n = nullptr;
  const std::string probe[] = {"#settable:" + name};
  AXStatus s = readNode(*el, probe, &n);
  if (s != AXStatus::Success) return s;
  store_.send(*n, kState | kIfaces, timeoutMs(*el));
  store_.collect(*n, kState | kIfaces, deadlineAfter(timeoutMs(*el)));
  if (AXStatus f = failureOf(*n, kState | kIfaces); f != AXStatus::Success) return f;
  const uint64_t st = n->states;
  if (name == "AXValue") {
    bool text = (n->ifaces & kHasEditableText) && hasState(st, ATSPI_STATE_EDITABLE) &&
                !hasState(st, ATSPI_STATE_READ_ONLY);
    bool range = (n->ifaces & kHasValue) && n->role != ATSPI_ROLE_PROGRESS_BAR && n->role != ATSPI_ROLE_LEVEL_BAR &&
                 !hasState(st, ATSPI_STATE_READ_ONLY);
    *settable = (text || range) && isEnabled(st);
  } else if (name == "AXSelectedText") {
    *settable = (n->ifaces & kHasEditableText) && (n->ifaces & kHasText) && hasState(st, ATSPI_STATE_EDITABLE) &&
                !hasState(st, ATSPI_STATE_READ_ONLY) && isEnabled(st);
  } else if (name == "AXFocused") {
    *settable = (n->ifaces & kHasComponent) && hasState(st, ATSPI_STATE_FOCUSABLE);
  } else if (name == "AXSelected") {
    *settable = hasState(st, ATSPI_STATE_SELECTABLE);
  } else if (name == "AXExpanded") {
    store_.send(*n, kActions, timeoutMs(*el));
    store_.collect(*n, kActions, deadlineAfter(timeoutMs(*el)));
    *settable = hasState(st, ATSPI_STATE_EXPANDABLE) && expandActionOf(*n).has_value();
  }
  return AXStatus::Success;
}

AXStatus AtspiService::attributeValueCount(const Element& e, const std::string& name, long long* count) {
  if (!count) return AXStatus::IllegalArgument;
  Value v;
  AXStatus s = copyAttribute(e, name, &v);
  if (s != AXStatus::Success) return s;
  if (!v.isArray()) return AXStatus::IllegalArgument;
  *count = static_cast<long long>(v.asArray()->size());
  return AXStatus::Success;
}

// ---- actions ----

namespace {

bool opensUnseenList(const NodeFacts& f, const CallPlan& plan, const std::string& action) {
  return plan.comboListUnseen && f.role == ATSPI_ROLE_COMBO_BOX &&
         (action == "AXShowMenu" || action == "AXPress");
}

}  // namespace

AXStatus AtspiService::actionNames(const Element& e, std::vector<std::string>* out) {
  auto* el = e.as<AtspiElement>();
  if (!el || !out) return AXStatus::IllegalArgument;
  const CallBudget budget(timeoutMs(*el));
  out->clear();
  if (el->face() == Face::SystemWide) return AXStatus::Success;
  Node* n = nullptr;
  const std::string probe[] = {"#actions"};
  AXStatus s = readNode(*el, probe, &n);
  if (s != AXStatus::Success) return s;
  const int t = timeoutMs(*el);
  store_.send(*n, kState | kIfaces | kActions, t);
  store_.collect(*n, kState | kIfaces | kActions, deadlineAfter(t));
  if (AXStatus f = failureOf(*n, kState | kIfaces | kActions); f != AXStatus::Success) return f;
  std::vector<std::string> names;
  for (const auto& a : n->actions) {
    if (!a.empty()) names.push_back(a[0]);
  }
  NodeFacts f = factsOf(*el, *n, t);
  if (el->face() == Face::BarItem) {
    // The bar title opens its menu; its actions are the menu's own.
    *out = actionNamesFor(f, names);
    if (out->empty()) out->push_back("AXPress");
    return AXStatus::Success;
  }
  *out = actionNamesFor(f, names);
  const CallPlan& plan = planOf(n->object.bus, t);
  std::erase_if(*out, [&](const std::string& a) { return opensUnseenList(f, plan, a); });
  if (n->object.path == kRootPath) out->clear();
  return AXStatus::Success;
}

AXStatus AtspiService::performAction(const Element& e, const std::string& action) {
  auto* el = e.as<AtspiElement>();
  if (!el) return AXStatus::IllegalArgument;
  if (el->face() == Face::SystemWide) return AXStatus::ActionUnsupported;
  Node* n = nullptr;
  const std::string probe[] = {"#perform"};
  AXStatus s = readNode(*el, probe, &n);
  if (s != AXStatus::Success) return s;
  const int t = timeoutMs(*el);
  store_.send(*n, kState | kIfaces | kActions | kProps | kExtents, t);
  store_.collect(*n, kState | kIfaces | kActions | kProps | kExtents, deadlineAfter(t));
  const ObjectRef obj = n->object;
  AXStatus result = AXStatus::ActionUnsupported;
  NodeFacts f = factsOf(*el, *n, t);
  if (opensUnseenList(f, planOf(obj.bus, t), action)) return AXStatus::ActionUnsupported;
  for (size_t i = 0; i < n->actions.size(); ++i) {
    if (n->actions[i].empty()) continue;
    auto ax = translateAction(n->actions[i][0], f.role);
    bool match = ax && *ax == action;
    // The bar title face presses its menu whatever the menu calls that.
    if (el->face() == Face::BarItem && action == "AXPress" && ax) match = true;
    if (!match) continue;
    Call c(obj, kIfaceAction, "DoAction");
    c.i32(static_cast<int32_t>(i));
    Reply r = AtspiBus::instance().call(std::move(c), t);
    auto ok = replyBool(r);
    result = !r.ok() ? statusOf(r, AXStatus::ActionUnsupported) : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
    forgetAfterActing(obj.bus);
    return result;
  }
  if ((action == "AXIncrement" || action == "AXDecrement") && (n->ifaces & kHasValue)) {
    store_.forget(*n, kValue);
    store_.send(*n, kValue, t);
    store_.collect(*n, kValue, deadlineAfter(timeoutMs(*el)));
    if (!n->current) return AXStatus::CannotComplete;
    double lo = n->minimum.value_or(-INFINITY), hi = n->maximum.value_or(INFINITY);
    double step = n->step.value_or(0);
    if (step <= 0) step = std::isfinite(hi - lo) && hi > lo ? (hi - lo) / 10.0 : 1.0;
    double v = std::clamp(*n->current + (action == "AXIncrement" ? step : -step), lo, hi);
    Reply r = AtspiBus::instance().call(std::move(setProperty(obj, kIfaceValue, "CurrentValue").variantDouble(v)), t);
    forgetAfterActing(obj.bus);
    return r.ok() ? AXStatus::Success : statusOf(r, AXStatus::ActionUnsupported);
  }
  if (action == "AXRaise" && isWindowRole(n->role)) {
    auto pid = pidOfBus(obj.bus, t);
    if (!pid) return AXStatus::CannotComplete;
    platform::Rect frame;
    if (auto r = frameOf(*el, *n, t)) frame = *r;
    result = raiseWindow(*pid, n->name, frame);
    forgetAfterActing(obj.bus);
    return result;
  }
  if (action == "AXCancel" && (n->role == ATSPI_ROLE_MENU || n->role == ATSPI_ROLE_POPUP_MENU)) {
    result = cancelMenu(*n, t);
    forgetAfterActing(obj.bus);
    return result;
  }
  if (action == "AXScrollToVisible" && (n->ifaces & kHasComponent)) {
    Call c(obj, kIfaceComponent, "ScrollTo");
    c.u32(ATSPI_SCROLL_ANYWHERE);
    Reply r = AtspiBus::instance().call(std::move(c), t);
    auto ok = replyBool(r);
    forgetAfterActing(obj.bus);
    return !r.ok() ? statusOf(r, AXStatus::ActionUnsupported) : (ok && *ok ? AXStatus::Success
                                                                             : AXStatus::ActionUnsupported);
  }
  return result;
}

std::optional<int32_t> AtspiService::expandActionOf(const Node& n) {
  for (size_t i = 0; i < n.actions.size(); ++i) {
    if (n.actions[i].empty()) continue;
    std::string name = n.actions[i][0];
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "expand or contract") return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

AXStatus AtspiService::setExpanded(Node& n, bool expanded, int timeoutMs) {
  // The toolkit's action flips the state: sent only when it differs.
  store_.send(n, kActions, timeoutMs);
  store_.collect(n, kActions, deadlineAfter(timeoutMs));
  auto index = expandActionOf(n);
  if (!hasState(n.states, ATSPI_STATE_EXPANDABLE) || !index) return AXStatus::AttributeUnsupported;
  if (hasState(n.states, ATSPI_STATE_EXPANDED) == expanded) return AXStatus::Success;
  Call c(n.object, kIfaceAction, "DoAction");
  c.i32(*index);
  Reply r = AtspiBus::instance().call(std::move(c), timeoutMs);
  auto ok = replyBool(r);
  return !r.ok() ? statusOf(r, AXStatus::AttributeUnsupported) : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
}

AXStatus AtspiService::cancelMenu(Node& menu, int timeoutMs) {
  if (!hasState(menu.states, ATSPI_STATE_SHOWING)) return AXStatus::Success;
  store_.send(menu, kParent, timeoutMs);
  store_.collect(menu, kParent, deadlineAfter(timeoutMs));
  if (!(menu.have & kParent) || !menu.parent || menu.parent->isNull()) return AXStatus::ActionUnsupported;
  // A combo box's press shows its list when hidden and hides it when shown.
  Node& owner = store_.get(*menu.parent);
  store_.send(owner, kRole | kActions, timeoutMs);
  store_.collect(owner, kRole | kActions, deadlineAfter(timeoutMs));
  if (owner.role != ATSPI_ROLE_COMBO_BOX) return AXStatus::ActionUnsupported;
  for (size_t i = 0; i < owner.actions.size(); ++i) {
    if (owner.actions[i].empty() || translateAction(owner.actions[i][0], owner.role) != "AXShowMenu") continue;
    Call c(owner.object, kIfaceAction, "DoAction");
    c.i32(static_cast<int32_t>(i));
    Reply r = AtspiBus::instance().call(std::move(c), timeoutMs);
    auto ok = replyBool(r);
    return !r.ok() ? statusOf(r, AXStatus::ActionUnsupported) : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
  }
  return AXStatus::ActionUnsupported;
}

// ---- hit test ----

AXStatus AtspiService::elementAtPosition(const Element& root, float x, float y, Element* out) {
  auto* el = root.as<AtspiElement>();
  if (!el || !out) return AXStatus::IllegalArgument;
  if (!AtspiBus::instance().ensureConnected()) return AXStatus::CannotComplete;
  const int t = timeoutMs(*el);
  std::vector<ObjectRef> apps;
  if (el->face() == Face::SystemWide) {
    apps = applications(t);
  } else {
    apps.push_back(ObjectRef{el->object().bus, kRootPath});
  }
  // Windows under the point; the active one wins, as it is in front.
  std::optional<ObjectRef> window;
  bool windowActive = false;
  for (const auto& app : apps) {
    Node& an = store_.get(app);
    store_.forget(an, kChildren);
    auto kids = liveChildren(an, t);
    std::vector<Node*> nodes;
    for (auto& k : kids) nodes.push_back(&store_.get(k));
    for (Node* k : nodes) store_.forget(*k, kState | kExtents | kProps);
    fetchMany(nodes, kRole | kState | kExtents | kProps, t);
    for (Node* k : nodes) {
      if (!isWindowRole(k->role) || !hasState(k->states, ATSPI_STATE_SHOWING)) continue;
      auto frame = frameOf(AtspiElement(k->object, Face::Object), *k, t);
      if (!frame || !frame->contains(platform::Point{x, y})) continue;
      bool active = hasState(k->states, ATSPI_STATE_ACTIVE);
      if (!window || (active && !windowActive)) {
        window = k->object;
        windowActive = active;
      }
    }
  }
  if (!window) return AXStatus::NoValue;
  ObjectRef current = *window;
  // Toolkits that place objects relative to their window want the point so too.
  double qx = x, qy = y;
  uint32_t coordType = ATSPI_COORD_TYPE_SCREEN;
  Node& wn = store_.get(*window);
  if (windowRelativeFrames(window->bus, t) && wn.extents) {
    if (auto f = frameOf(AtspiElement(*window, Face::Object), wn, t)) {
      qx = x - f->origin.x + (*wn.extents)[0];
      qy = y - f->origin.y + (*wn.extents)[1];
    }
    coordType = ATSPI_COORD_TYPE_WINDOW;
  }
  for (int depth = 0; depth < kMaxHitDepth; ++depth) {
    Call c(current, kIfaceComponent, "GetAccessibleAtPoint");
    c.i32(static_cast<int32_t>(std::floor(qx))).i32(static_cast<int32_t>(std::floor(qy))).u32(coordType);
    auto next = replyObjectRef(AtspiBus::instance().call(std::move(c), t));
    if (!next || next->isNull() || *next == current) break;
    current = *next;
  }
  *out = makeElement(current);
  return AXStatus::Success;
}

AXStatus AtspiService::pidOf(const Element& e, Pid* out) {
  auto* el = e.as<AtspiElement>();
  if (!el || !out) return AXStatus::IllegalArgument;
  const CallBudget budget(timeoutMs(*el));
  if (el->face() == Face::SystemWide) return AXStatus::IllegalArgument;
  if (el->object().bus.empty()) return AXStatus::InvalidUIElement;
  if (!AtspiBus::instance().ensureConnected()) return AXStatus::CannotComplete;
  auto pid = pidOfBus(el->object().bus, timeoutMs(*el));
  if (!pid) return AXStatus::InvalidUIElement;
  *out = *pid;
  return AXStatus::Success;
}

AXStatus AtspiService::setMessagingTimeout(const Element& e, float seconds) {
  auto* el = e.as<AtspiElement>();
  if (!el || seconds < 0 || !std::isfinite(seconds)) return AXStatus::IllegalArgument;
  el->setTimeout(seconds);
  if (el->face() == Face::Object && el->object().path == kRootPath && !el->object().bus.empty()) {
    appTimeout_[el->object().bus] = seconds;
  }
  return AXStatus::Success;
}

// ---- trust ----

bool AtspiService::isProcessTrusted() {
  Call c("org.a11y.Bus", "/org/a11y/bus", kIfaceProperties, "Get");
  c.str("org.a11y.Status").str("IsEnabled");
  auto v = replyVariant(AtspiBus::instance().sessionCall(std::move(c), kTrustTimeoutMs));
  if (!v || !v->b || !*v->b) return false;
  return AtspiBus::instance().ensureConnected();
}

bool AtspiService::requestTrust() {
  Call c("org.a11y.Bus", "/org/a11y/bus", kIfaceProperties, "Set");
  c.str("org.a11y.Status").str("IsEnabled");
  DBusMessageIter var;
  dbus_bool_t on = TRUE;
  dbus_message_iter_open_container(c.iter(), DBUS_TYPE_VARIANT, "b", &var);
  dbus_message_iter_append_basic(&var, DBUS_TYPE_BOOLEAN, &on);
  dbus_message_iter_close_container(c.iter(), &var);
  AtspiBus::instance().sessionCall(std::move(c), kTrustTimeoutMs);
  return isProcessTrusted();
}

}  // namespace tamsel::linuxdesk
