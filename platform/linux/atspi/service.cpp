// The accessibility service over AT-SPI2: the seam's calls, each answered by one piece.
#include "platform/linux/atspi/service.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "platform/linux/atspi/actions.h"
#include "platform/linux/atspi/attribute_values.h"
#include "platform/linux/atspi/hit_test.h"
#include "platform/linux/atspi/writes.h"

namespace tamsel::linuxdesk {
namespace {

using Face = AtspiElement::Face;

// How long after the switch a running application not on the bus is waited
// for: Firefox joins within about five seconds of it.
constexpr double kJoinSeconds = 10;
constexpr auto kJoinPoll = std::chrono::milliseconds(200);

bool processRuns(Pid pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

Element AtspiService::applicationElement(Pid pid) {
  std::string bus = reader_.busOfPid(pid);
  if (!bus.empty() || !processRuns(pid) || reader_.searchUnanswered() || !AtspiBus::instance().ensureConnected()) {
    return makeElement(ObjectRef{std::move(bus), kRootPath});
  }
  for (auto since = switch_.secondsSinceSwitchedOn(); since && *since < kJoinSeconds && bus.empty();
       since = switch_.secondsSinceSwitchedOn()) {
    if (reader_.searchUnanswered()) break;
    std::this_thread::sleep_for(kJoinPoll);
    bus = reader_.busOfPid(pid);
  }
  // Unanswered is not absent: the application may well be there.
  if (!bus.empty() || reader_.searchUnanswered()) return makeElement(ObjectRef{std::move(bus), kRootPath});
  // It runs and shows nothing: an application that read the switch at its
  // start, or one with no accessibility at all.
  return makeElement(ObjectRef{"", kRootPath}, Face::Unexposed);
}

Element AtspiService::systemWideElement() {
  return makeElement(ObjectRef{kRegistryBus, kRootPath}, Face::SystemWide);
}

// ---- attributes ----

AXStatus AtspiService::copyAttribute(const Element& e, const std::string& name, Value* out) {
  std::vector<Value> values;
  const std::string names[] = {name};
  AXStatus s = copyAttributes(e, names, &values);
  if (s != AXStatus::Success) return s;
  Value& v = values[0];
  if (v.isNull()) return AXStatus::NoValue;
  if (v.isErrorBox()) return *v.asError();
  if (out) *out = std::move(v);
  return AXStatus::Success;
}

AXStatus AtspiService::copyAttributes(const Element& e, std::span<const std::string> names,
                                      std::vector<Value>* out) {
  auto* el = e.as<AtspiElement>();
  if (!el || !out) return AXStatus::IllegalArgument;
  const CallBudget budget(reader_.timeoutMs(*el));
  out->clear();
  if (el->face() == Face::Unexposed) return AXStatus::APIDisabled;
  if (el->face() == Face::SystemWide) {
    for (const auto& name : names) {
      Value v;
      AXStatus s = systemWideValue(reader_, name, &v);
      out->push_back(s == AXStatus::Success                                            ? std::move(v)
                     : (s == AXStatus::AttributeUnsupported || s == AXStatus::NoValue) ? Value()
                                                                                       : Value(s));
    }
    return AXStatus::Success;
  }
  Node* n = nullptr;
  const long long timeoutsBefore = busStats().timeouts;
  AXStatus status = reader_.readNode(*el, names, &n);
  if (status != AXStatus::Success) return status;
  // A value computed from calls that went unanswered is no answer: "no
  // windows" from a stopped application is a time-out, not an empty list.
  auto unanswered = [&] { return busStats().timeouts != timeoutsBefore; };
  for (const auto& name : names) {
    Value v;
    AXStatus s = attributeValue(reader_, *el, *n, name, &v);
    if (s == AXStatus::Success) {
      out->push_back(std::move(v));
    } else if (s == AXStatus::AttributeUnsupported || s == AXStatus::NoValue) {
      out->push_back(Value());
    } else {
      out->push_back(Value(s));
    }
  }
  return unanswered() ? AXStatus::CannotComplete : AXStatus::Success;
}

AXStatus AtspiService::setAttribute(const Element& e, const std::string& name, const Value& value) {
  auto* el = e.as<AtspiElement>();
  if (!el) return AXStatus::IllegalArgument;
  return writeAttribute(reader_, *el, name, value);
}

AXStatus AtspiService::isAttributeSettable(const Element& e, const std::string& name, bool* settable) {
  auto* el = e.as<AtspiElement>();
  if (!el || !settable) return AXStatus::IllegalArgument;
  const CallBudget budget(reader_.timeoutMs(*el));
  *settable = false;
  if (el->face() != Face::Object) return AXStatus::Success;
  return attributeSettable(reader_, *el, name, settable);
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

// ---- actions and hit tests ----

AXStatus AtspiService::actionNames(const Element& e, std::vector<std::string>* out) {
  auto* el = e.as<AtspiElement>();
  if (!el || !out) return AXStatus::IllegalArgument;
  const CallBudget budget(reader_.timeoutMs(*el));
  out->clear();
  if (el->face() == Face::SystemWide) return AXStatus::Success;
  return actionNamesOf(reader_, *el, out);
}

AXStatus AtspiService::performAction(const Element& e, const std::string& action) {
  auto* el = e.as<AtspiElement>();
  if (!el) return AXStatus::IllegalArgument;
  return perform(reader_, *el, action);
}

AXStatus AtspiService::elementAtPosition(const Element& root, float x, float y, Element* out) {
  auto* el = root.as<AtspiElement>();
  if (!el || !out) return AXStatus::IllegalArgument;
  return objectAtPoint(reader_, *el, x, y, out);
}

// ---- owning pids, time-outs, trust ----

AXStatus AtspiService::pidOf(const Element& e, Pid* out) {
  auto* el = e.as<AtspiElement>();
  if (!el || !out) return AXStatus::IllegalArgument;
  const CallBudget budget(reader_.timeoutMs(*el));
  if (el->face() == Face::SystemWide) return AXStatus::IllegalArgument;
  if (el->object().bus.empty()) return AXStatus::InvalidUIElement;
  if (!AtspiBus::instance().ensureConnected()) return AXStatus::CannotComplete;
  auto pid = reader_.pidOfBus(el->object().bus, reader_.timeoutMs(*el));
  if (!pid) return AXStatus::InvalidUIElement;
  *out = *pid;
  return AXStatus::Success;
}

AXStatus AtspiService::setMessagingTimeout(const Element& e, float seconds) {
  auto* el = e.as<AtspiElement>();
  if (!el || seconds < 0 || !std::isfinite(seconds)) return AXStatus::IllegalArgument;
  el->setTimeout(seconds);
  if (el->face() == Face::Object && el->object().path == kRootPath && !el->object().bus.empty()) {
    reader_.setApplicationTimeout(el->object().bus, seconds);
  }
  return AXStatus::Success;
}

// ---- trust ----

bool AtspiService::isProcessTrusted() {
  bool unreachable = false;
  auto on = switch_.enabled(&unreachable);
  // Switched off says no; a session bus out of reach leaves the switch
  // unknown, and the bus found elsewhere (the X root window) answers.
  if (on && !*on) return false;
  if (!on && !unreachable) return false;
  return AtspiBus::instance().ensureConnected();
}

bool AtspiService::requestTrust() {
  // As a screen reader does: Firefox and others expose their trees only once
  // one is said to run, not for IsEnabled alone.
  switch_.switchOn();
  return isProcessTrusted();
}

}  // namespace tamsel::linuxdesk
