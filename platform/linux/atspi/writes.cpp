// Writing attributes: values, focus, expansion, selection, and whether each is settable.
#include "platform/linux/atspi/writes.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/linux/atspi/call_status.h"
#include "platform/linux/atspi/object_reader.h"
#include "platform/linux/atspi/select_options.h"
#include "platform/linux/atspi/text_insertion.h"

namespace tamsel::linuxdesk {
namespace {

using Face = AtspiElement::Face;

/// The index of the toolkit's "expand or contract" action.
std::optional<int32_t> expandActionOf(const Node& n) {
  for (size_t i = 0; i < n.actions.size(); ++i) {
    if (n.actions[i].empty()) continue;
    std::string name = n.actions[i][0];
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "expand or contract") return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

/// Expands or collapses through that action, when the state differs.
AXStatus setExpanded(ObjectReader& reader, Node& n, bool expanded, int timeoutMs) {
  // The toolkit's action flips the state: sent only when it differs.
  reader.store().send(n, kActions, timeoutMs);
  reader.store().collect(n, kActions, deadlineAfter(timeoutMs));
  auto index = expandActionOf(n);
  if (!hasState(n.states, ATSPI_STATE_EXPANDABLE) || !index) return AXStatus::AttributeUnsupported;
  if (hasState(n.states, ATSPI_STATE_EXPANDED) == expanded) return AXStatus::Success;
  Call c(n.object, kIfaceAction, "DoAction");
  c.i32(*index);
  Reply r = AtspiBus::instance().call(std::move(c), timeoutMs);
  auto ok = replyBool(r);
  return !r.ok() ? statusOf(r, AXStatus::AttributeUnsupported)
                 : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
}

std::optional<int32_t> characterCount(const ObjectRef& obj, int timeoutMs) {
  Call count(obj, kIfaceProperties, "Get");
  count.str(kIfaceText).str("CharacterCount");
  auto chars = replyVariant(AtspiBus::instance().call(std::move(count), timeoutMs));
  if (!chars || !chars->i) return std::nullopt;
  return static_cast<int32_t>(*chars->i);
}

/// Selects a field's whole text, so that the text the caller types in place
/// of a value it could not write replaces the old one rather than joins it.
void selectWholeText(const ObjectRef& obj, int timeoutMs) {
  // Keys typed a moment ago may still be arriving, and a browser updates its
  // accessible text a frame after the field: the length is read until it
  // holds still, so that the selection covers all they left.
  constexpr auto kSettlePause = std::chrono::milliseconds(60);
  constexpr int kMostSettleReads = 8;
  auto& bus = AtspiBus::instance();
  std::optional<int32_t> end = characterCount(obj, timeoutMs);
  for (int i = 0; end && i < kMostSettleReads; ++i) {
    std::this_thread::sleep_for(kSettlePause);
    const std::optional<int32_t> again = characterCount(obj, timeoutMs);
    if (again == end) break;
    end = again;
  }
  auto selections = replyI32(bus.call(Call(obj, kIfaceText, "GetNSelections"), timeoutMs));
  if (!end || *end <= 0 || !selections) return;
  Call c = *selections > 0 ? std::move(Call(obj, kIfaceText, "SetSelection").i32(0).i32(0).i32(*end))
                           : std::move(Call(obj, kIfaceText, "AddSelection").i32(0).i32(*end));
  bus.call(std::move(c), timeoutMs);
}

/// Until the object reads as focused, within kFocusWaitMs: what reads the
/// focus next (a check before typing) sees it there. Failure when it never does.
AXStatus awaitFocus(ObjectReader& reader, Node& n, int timeoutMs) {
  constexpr int kFocusWaitMs = 400, kStepMs = 15;
  const double until = monotonicSeconds() + std::min(kFocusWaitMs, timeoutMs) / 1000.0;
  while (true) {
    reader.store().forget(n, kState);
    reader.store().send(n, kState, timeoutMs);
    reader.store().collect(n, kState, deadlineAfter(timeoutMs));
    if (hasState(n.states, ATSPI_STATE_FOCUSED)) return AXStatus::Success;
    if (monotonicSeconds() >= until) return AXStatus::Failure;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
}

}  // namespace

AXStatus writeAttribute(ObjectReader& reader, const AtspiElement& el, const std::string& name,
                        const Value& value) {
  if (el.face() == Face::SystemWide) return AXStatus::AttributeUnsupported;
  // Asking for the full tree has no counterpart: every tree is complete here.
  if (name == "AXManualAccessibility" || name == "AXEnhancedUserInterface")
    return AXStatus::AttributeUnsupported;
  Node* n = nullptr;
  const int t = reader.timeoutMs(el);
  {
    // What is read before the write costs one slice in all; an application
    // that let it go unanswered is sent no write (it would run unseen).
    const CallBudget budget(t);
    const long long timeoutsBefore = busStats().timeouts;
    const std::string probe[] = {"#write"};
    AXStatus s = reader.readNode(el, probe, &n);
    if (s != AXStatus::Success) return s;
    reader.store().send(*n, kState | kIfaces, t);
    reader.store().collect(*n, kState | kIfaces, deadlineAfter(t));
    reader.planOf(n->object.bus, t);
    if (busStats().timeouts != timeoutsBefore) return AXStatus::CannotComplete;
  }
  const ObjectRef obj = n->object;
  const uint32_t ifaces = n->ifaces;
  const uint32_t role = n->role;
  AXStatus result = AXStatus::AttributeUnsupported;
  const CallPlan& plan = reader.planOf(obj.bus, t);
  if (name == "AXValue") {
    if (value.isString() && role == ATSPI_ROLE_COMBO_BOX && reader.factsOf(el, *n, t).optionsInPlace) {
      result = chooseOption(reader, *n, *value.asString(), t);
    } else if (value.isString() && (ifaces & kHasText) && isTextRole(role) &&
               hasState(n->states, ATSPI_STATE_EDITABLE) &&
               (!(ifaces & kHasEditableText) || plan.editableTextInert)) {
      // No text write that works (Chromium offers none, Firefox's answers
      // true with nothing changed): the caller types it over the old text.
      selectWholeText(obj, t);
      result = AXStatus::AttributeUnsupported;
    } else if (value.isString() && (ifaces & kHasEditableText) && plan.editableTextInert) {
      // Firefox gives links and buttons EditableText too: a write it answers
      // true to and ignores is never sent, so it is not reported as set.
      result = AXStatus::AttributeUnsupported;
    } else if (value.isString() && (ifaces & kHasEditableText)) {
      Call c(obj, kIfaceEditableText, "SetTextContents");
      c.str(*value.asString());
      Reply r = AtspiBus::instance().call(std::move(c), t);
      auto ok = replyBool(r);
      result = !r.ok() ? statusOf(r, AXStatus::AttributeUnsupported)
                       : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
    } else if (value.number() && (ifaces & kHasValue)) {
      double v = *value.number();
      if (role == ATSPI_ROLE_SCROLL_BAR) {
        reader.store().send(*n, kValue, t);
        reader.store().collect(*n, kValue, deadlineAfter(reader.timeoutMs(el)));
        double lo = n->minimum.value_or(0), hi = n->maximum.value_or(0);
        v = lo + std::clamp(v, 0.0, 1.0) * (hi - lo);
      }
      Reply r = AtspiBus::instance().call(
          std::move(setProperty(obj, kIfaceValue, "CurrentValue").variantDouble(v)), t);
      result = r.ok() ? AXStatus::Success : statusOf(r, AXStatus::AttributeUnsupported);
    } else {
      result = AXStatus::IllegalArgument;
    }
  } else if (name == "AXFocused") {
    if (!value.isBool()) return AXStatus::IllegalArgument;
    if (!*value.asBool()) return AXStatus::Success;
    Reply r = AtspiBus::instance().call(Call(obj, kIfaceComponent, "GrabFocus"), t);
    auto ok = replyBool(r);
    result = !r.ok() ? statusOf(r, AXStatus::AttributeUnsupported)
                     : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
    if (result == AXStatus::Success && plan.focusFollowsLater) result = awaitFocus(reader, *n, t);
  } else if (name == "AXExpanded") {
    if (!value.isBool()) return AXStatus::IllegalArgument;
    result = setExpanded(reader, *n, *value.asBool(), t);
  } else if (name == "AXSelectedText") {
    if (!value.isString()) return AXStatus::IllegalArgument;
    result = (ifaces & kHasEditableText) ? insertAtCaret(reader, obj, *value.asString(), t)
                                         : AXStatus::AttributeUnsupported;
  } else if (name == "AXSelected") {
    if (!value.isBool()) return AXStatus::IllegalArgument;
    reader.store().send(*n, kParent, t);
    reader.store().collect(*n, kParent, deadlineAfter(t));
    if (!(n->have & kParent) || !n->parent || n->parent->isNull()) return AXStatus::AttributeUnsupported;
    auto index = replyI32(AtspiBus::instance().call(Call(obj, kIfaceAccessible, "GetIndexInParent"), t));
    if (!index) return AXStatus::CannotComplete;
    Call c(*n->parent, kIfaceSelection, *value.asBool() ? "SelectChild" : "DeselectChild");
    c.i32(*index);
    Reply r = AtspiBus::instance().call(std::move(c), t);
    auto ok = replyBool(r);
    result = !r.ok() ? statusOf(r, AXStatus::AttributeUnsupported)
                     : (ok && *ok ? AXStatus::Success : AXStatus::Failure);
  }
  reader.forgetAfterActing(obj.bus);
  return result;
}

AXStatus attributeSettable(ObjectReader& reader, const AtspiElement& el, const std::string& name,
                           bool* settable) {
  Node* n = nullptr;
  const std::string probe[] = {"#settable:" + name};
  AXStatus s = reader.readNode(el, probe, &n);
  if (s != AXStatus::Success) return s;
  reader.store().send(*n, kState | kIfaces, reader.timeoutMs(el));
  reader.store().collect(*n, kState | kIfaces, deadlineAfter(reader.timeoutMs(el)));
  if (AXStatus f = reader.failureOf(*n, kState | kIfaces); f != AXStatus::Success) return f;
  const uint64_t st = n->states;
  if (name == "AXValue") {
    bool text = (n->ifaces & kHasEditableText) && hasState(st, ATSPI_STATE_EDITABLE) &&
                !hasState(st, ATSPI_STATE_READ_ONLY);
    bool range = (n->ifaces & kHasValue) && n->role != ATSPI_ROLE_PROGRESS_BAR &&
                 n->role != ATSPI_ROLE_LEVEL_BAR && !hasState(st, ATSPI_STATE_READ_ONLY);
    const CallPlan& plan = reader.planOf(n->object.bus, reader.timeoutMs(el));
    if (plan.editableTextInert) text = false;
    // A web select takes the name of one of its options.
    const bool select = n->role == ATSPI_ROLE_COMBO_BOX && reader.factsOf(el, *n, reader.timeoutMs(el)).optionsInPlace;
    *settable = (text || range || select) && isEnabled(st);
  } else if (name == "AXSelectedText") {
    *settable = (n->ifaces & kHasEditableText) && (n->ifaces & kHasText) &&
                hasState(st, ATSPI_STATE_EDITABLE) && !hasState(st, ATSPI_STATE_READ_ONLY) && isEnabled(st);
  } else if (name == "AXFocused") {
    *settable = (n->ifaces & kHasComponent) && hasState(st, ATSPI_STATE_FOCUSABLE);
  } else if (name == "AXSelected") {
    *settable = hasState(st, ATSPI_STATE_SELECTABLE);
  } else if (name == "AXExpanded") {
    reader.store().send(*n, kActions, reader.timeoutMs(el));
    reader.store().collect(*n, kActions, deadlineAfter(reader.timeoutMs(el)));
    *settable = hasState(st, ATSPI_STATE_EXPANDABLE) && expandActionOf(*n).has_value();
  }
  return AXStatus::Success;
}

}  // namespace tamsel::linuxdesk
