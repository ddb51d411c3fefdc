// The accessibility service over AT-SPI2: the seam's calls, each answered by one piece.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/atspi/accessibility_switch.h"
#include "platform/linux/atspi/object_reader.h"

namespace tamsel::linuxdesk {

/// The accessibility service over AT-SPI2 (see atspi/accessibility.h).
/// Reads go through the ObjectReader; attribute values, writes, actions and
/// hit tests are pieces of their own (attribute_values.h, writes.h,
/// actions.h, hit_test.h).
class AtspiService : public platform::Accessibility {
 public:
  /// Without `keepFacts`, nothing read serves a later read beyond the
  /// short lifetimes of node.h (a fresh walk, for comparison).
  /// `singleCallsOnly`: as ObjectReader's.
  explicit AtspiService(bool keepFacts = true, bool singleCallsOnly = false) : reader_(keepFacts, singleCallsOnly) {}
  Element applicationElement(Pid pid) override;
  Element systemWideElement() override;
  AXStatus copyAttribute(const Element& e, const std::string& name, Value* out) override;
  AXStatus copyAttributes(const Element& e, std::span<const std::string> names,
                          std::vector<Value>* out) override;
  AXStatus setAttribute(const Element& e, const std::string& name, const Value& value) override;
  AXStatus isAttributeSettable(const Element& e, const std::string& name, bool* settable) override;
  AXStatus attributeValueCount(const Element& e, const std::string& name, long long* count) override;
  AXStatus actionNames(const Element& e, std::vector<std::string>* out) override;
  AXStatus performAction(const Element& e, const std::string& action) override;
  AXStatus elementAtPosition(const Element& root, float x, float y, Element* out) override;
  AXStatus pidOf(const Element& e, Pid* out) override;
  AXStatus setMessagingTimeout(const Element& e, float seconds) override;
  /// Linux applications put their shortcuts on Control.
  bool commandKeyIsControl() override { return true; }
  bool isProcessTrusted() override;
  bool requestTrust() override;

 private:
  ObjectReader reader_;
  AccessibilitySwitch switch_;
};

}  // namespace tamsel::linuxdesk
