/*
 * Forwards accessibility calls to the wrapped service and returns its answers unchanged, so an
 * observation behaves the same with the counter in place. Only the batched attribute read does
 * anything more: it recognises the batch the walk requests for a visited element and raises the
 * running total. That total is never reset here, so a caller measures one observation by
 * subtracting the value read before it from the value after.
 */
#include "bench/atspi/visit_counter.h"

#include <algorithm>

#include "main/observe/role_sets.h"

namespace tamsel::bench {

using platform::AXStatus;
using platform::Element;
using platform::Value;

Element VisitCounter::applicationElement(platform::Pid pid) { return inner_->applicationElement(pid); }

Element VisitCounter::systemWideElement() { return inner_->systemWideElement(); }

AXStatus VisitCounter::copyAttribute(const Element& e, const std::string& name, Value* out) {
  return inner_->copyAttribute(e, name, out);
}

AXStatus VisitCounter::copyAttributes(const Element& e, std::span<const std::string> names,
                                      std::vector<Value>* out) {
  const auto& node = observe::NODE_ATTRIBUTES;
  // Both length and order must match, so a batch with the same names in another order is not
  // counted. The length test comes first because the three-iterator std::equal would otherwise
  // read past the end of a shorter node list. Counting happens before the read, so a visit whose
  // read fails is counted too.
  if (names.size() == node.size() && std::equal(names.begin(), names.end(), node.begin())) ++visited_;
  return inner_->copyAttributes(e, names, out);
}

AXStatus VisitCounter::setAttribute(const Element& e, const std::string& name, const Value& value) {
  return inner_->setAttribute(e, name, value);
}

AXStatus VisitCounter::isAttributeSettable(const Element& e, const std::string& name, bool* settable) {
  return inner_->isAttributeSettable(e, name, settable);
}

AXStatus VisitCounter::attributeValueCount(const Element& e, const std::string& name, long long* count) {
  return inner_->attributeValueCount(e, name, count);
}

AXStatus VisitCounter::actionNames(const Element& e, std::vector<std::string>* out) {
  return inner_->actionNames(e, out);
}

AXStatus VisitCounter::performAction(const Element& e, const std::string& action) {
  return inner_->performAction(e, action);
}

AXStatus VisitCounter::elementAtPosition(const Element& root, float x, float y, Element* out) {
  return inner_->elementAtPosition(root, x, y, out);
}

AXStatus VisitCounter::pidOf(const Element& e, platform::Pid* out) { return inner_->pidOf(e, out); }

AXStatus VisitCounter::setMessagingTimeout(const Element& e, float seconds) {
  return inner_->setMessagingTimeout(e, seconds);
}

bool VisitCounter::commandKeyIsControl() { return inner_->commandKeyIsControl(); }

bool VisitCounter::isProcessTrusted() { return inner_->isProcessTrusted(); }

bool VisitCounter::requestTrust() { return inner_->requestTrust(); }

}  // namespace tamsel::bench
