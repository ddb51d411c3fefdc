// Actions: the names an object offers in the core's terms, and performing one.
#include "platform/linux/atspi/actions.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/atspi/call_status.h"
#include "platform/linux/atspi/object_reader.h"

namespace tamsel::linuxdesk {
namespace {

using Face = AtspiElement::Face;

// Both actionNamesOf and perform ask this, so a name dropped from the offered list is also refused
// when asked for. It needs the plan's flag, the combo box role and one of the two names; a combo
// box's other actions stay available.
bool opensUnseenList(const NodeFacts& f, const CallPlan& plan, const std::string& action) {
  return plan.comboListUnseen && f.role == ATSPI_ROLE_COMBO_BOX &&
         (action == "AXShowMenu" || action == "AXPress");
}

/// Closes a showing menu through the control that owns it (a combo box).
AXStatus cancelMenu(ObjectReader& reader, Node& menu, int timeoutMs) {
  // A menu that is not showing counts as already cancelled. The test must come first: the press
  // used below toggles, so it would open a list that is closed.
  if (!hasState(menu.states, ATSPI_STATE_SHOWING)) return AXStatus::Success;
  reader.store().send(menu, kParent, timeoutMs);
  reader.store().collect(menu, kParent, deadlineAfter(timeoutMs));
  // A parent that did not answer ends here too, before any action has been sent.
  if (!(menu.have & kParent) || !menu.parent || menu.parent->isNull()) return AXStatus::ActionUnsupported;
  // A combo box's press shows its list when hidden and hides it when shown.
  Node& owner = reader.store().get(*menu.parent);
  reader.store().send(owner, kRole | kActions, timeoutMs);
  reader.store().collect(owner, kRole | kActions, deadlineAfter(timeoutMs));
  if (owner.role != ATSPI_ROLE_COMBO_BOX) return AXStatus::ActionUnsupported;
  // DoAction takes the position in the object's own action list, so nameless entries are skipped
  // in place rather than removed, which would shift the numbers after them.
  for (size_t i = 0; i < owner.actions.size(); ++i) {
    if (owner.actions[i].empty() || translateAction(owner.actions[i][0], owner.role) != "AXShowMenu")
      continue;
    Call c(owner.object, kIfaceAction, "DoAction");
    c.i32(static_cast<int32_t>(i));
    Reply r = AtspiBus::instance().call(std::move(c), timeoutMs);
    auto ok = replyBool(r);
    // A call that fails is reported through statusOf; one that ran but did not answer true is a
    // Failure.
    return !r.ok() ? statusOf(r, AXStatus::ActionUnsupported)
                   : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
  }
  return AXStatus::ActionUnsupported;
}

}  // namespace

// Reads the object's states, interfaces and actions, then turns the toolkit's names into the
// core's through actionNamesFor. The out list is written only after those reads succeed, so on an
// error it keeps what it held.
AXStatus actionNamesOf(ObjectReader& reader, const AtspiElement& el, std::vector<std::string>* out) {
  Node* n = nullptr;
  const std::string probe[] = {"#actions"};
  AXStatus s = reader.readNode(el, probe, &n);
  if (s != AXStatus::Success) return s;
  const int t = reader.timeoutMs(el);
  reader.store().send(*n, kState | kIfaces | kActions, t);
  reader.store().collect(*n, kState | kIfaces | kActions, deadlineAfter(t));
  // A failed read is returned as an error; otherwise the caller would take it for an object with
  // no actions.
  if (AXStatus f = reader.failureOf(*n, kState | kIfaces | kActions); f != AXStatus::Success) return f;
  std::vector<std::string> names;
  for (const auto& a : n->actions) {
    if (!a.empty()) names.push_back(a[0]);
  }
  NodeFacts f = reader.factsOf(el, *n, t);
  if (el.face() == Face::BarItem) {
    // The bar title opens its menu; its actions are the menu's own.
    *out = actionNamesFor(f, names);
    // A bar title offers at least a press, even when none of the menu's own actions translate.
    if (out->empty()) out->push_back("AXPress");
    return AXStatus::Success;
  }
  *out = actionNamesFor(f, names);
  const CallPlan& plan = reader.planOf(n->object.bus, t);
  std::erase_if(*out, [&](const std::string& a) { return opensUnseenList(f, plan, a); });
  // The application's root object offers nothing, whatever actions it lists.
  if (n->object.path == kRootPath) out->clear();
  return AXStatus::Success;
}

// Reads the facts, then tries the object's own listed actions; only when none matches do the
// substitutes below run: stepping a value, raising a window, cancelling a menu, scrolling. Each
// path that acts calls forgetAfterActing before it returns.
AXStatus perform(ObjectReader& reader, const AtspiElement& el, const std::string& action) {
  if (el.face() == Face::SystemWide) return AXStatus::ActionUnsupported;
  Node* n = nullptr;
  const int t = reader.timeoutMs(el);
  NodeFacts f;
  bool unseenList = false;
  {
    // What is read before the action costs one slice in all; an application
    // that let it go unanswered is sent no action (it would run unseen), and
    // actions it did not list are no refusal.
    const CallBudget budget(t);
    // Counted before the first read, so that a timeout in any of the reads up to the comparison
    // below stops the action, even where the read itself returned no error.
    const long long timeoutsBefore = busStats().timeouts;
    const std::string probe[] = {"#perform"};
    AXStatus s = reader.readNode(el, probe, &n);
    if (s != AXStatus::Success) return s;
    // The name and extents are fetched here, inside the budget, although of the paths below it is
    // AXRaise that uses the name and frame.
    reader.store().send(*n, kState | kIfaces | kActions | kProps | kExtents, t);
    reader.store().collect(*n, kState | kIfaces | kActions | kProps | kExtents, deadlineAfter(t));
    f = reader.factsOf(el, *n, t);
    unseenList = opensUnseenList(f, reader.planOf(n->object.bus, t), action);
    if (busStats().timeouts != timeoutsBefore) return AXStatus::CannotComplete;
  }
  const ObjectRef obj = n->object;
  AXStatus result = AXStatus::ActionUnsupported;
  // Tested after the timeout check, so an application that does not answer gives CannotComplete
  // and not a refusal.
  if (unseenList) return AXStatus::ActionUnsupported;
  // The first entry that matches is performed and ends the call, whatever its outcome.
  for (size_t i = 0; i < n->actions.size(); ++i) {
    if (n->actions[i].empty()) continue;
    auto ax = translateAction(n->actions[i][0], f.role);
    bool match = ax && *ax == action;
    // The bar title face presses its menu whatever the menu calls that.
    if (el.face() == Face::BarItem && action == "AXPress" && ax) match = true;
    if (!match) continue;
    Call c(obj, kIfaceAction, "DoAction");
    c.i32(static_cast<int32_t>(i));
    Reply r = AtspiBus::instance().call(std::move(c), t);
    auto ok = replyBool(r);
    result = !r.ok() ? statusOf(r, AXStatus::ActionUnsupported)
                     : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
    // Done on failure as well: a call without a good reply may still have changed the object.
    reader.forgetAfterActing(obj.bus);
    return result;
  }
  if ((action == "AXIncrement" || action == "AXDecrement") && (n->ifaces & kHasValue)) {
    // The held value is dropped first, because a step taken from an old reading would undo any
    // change made since.
    reader.store().forget(*n, kValue);
    reader.store().send(*n, kValue, t);
    reader.store().collect(*n, kValue, deadlineAfter(reader.timeoutMs(el)));
    if (!n->current) return AXStatus::CannotComplete;
    // A missing bound becomes infinite, which leaves that side of the clamp open.
    double lo = n->minimum.value_or(-INFINITY), hi = n->maximum.value_or(INFINITY);
    double step = n->step.value_or(0);
    // Without a usable step, a tenth of the range is taken: 0 to 50 steps by 5. An open or empty
    // range steps by 1. With a maximum of 100, a value of 95 and a step of 10, an increment writes
    // 100.
    if (step <= 0) step = std::isfinite(hi - lo) && hi > lo ? (hi - lo) / 10.0 : 1.0;
    double v = std::clamp(*n->current + (action == "AXIncrement" ? step : -step), lo, hi);
    Reply r = AtspiBus::instance().call(
        std::move(setProperty(obj, kIfaceValue, "CurrentValue").variantDouble(v)), t);
    reader.forgetAfterActing(obj.bus);
    return r.ok() ? AXStatus::Success : statusOf(r, AXStatus::ActionUnsupported);
  }
  if (action == "AXRaise" && isWindowRole(n->role)) {
    auto pid = reader.pidOfBus(obj.bus, t);
    if (!pid) return AXStatus::CannotComplete;
    // When the frame is not known, the default Rect is passed on and the raise is still tried.
    platform::Rect frame;
    if (auto r = reader.frameOf(el, *n, t)) frame = *r;
    result = raiseWindow(*pid, n->name, frame);
    reader.forgetAfterActing(obj.bus);
    return result;
  }
  if (action == "AXCancel" && (n->role == ATSPI_ROLE_MENU || n->role == ATSPI_ROLE_POPUP_MENU)) {
    result = cancelMenu(reader, *n, t);
    reader.forgetAfterActing(obj.bus);
    return result;
  }
  if (action == "AXScrollToVisible" && (n->ifaces & kHasComponent)) {
    Call c(obj, kIfaceComponent, "ScrollTo");
    c.u32(ATSPI_SCROLL_ANYWHERE);
    Reply r = AtspiBus::instance().call(std::move(c), t);
    auto ok = replyBool(r);
    reader.forgetAfterActing(obj.bus);
    // A false answer came from a call that ran: not "unsupported", which
    // says nothing was sent.
    return !r.ok() ? statusOf(r, AXStatus::ActionUnsupported)
                   : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
  }
  return result;
}

}  // namespace tamsel::linuxdesk
