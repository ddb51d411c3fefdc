// Attribute values: which calls each attribute needs, and its value from an object's facts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/atspi/element.h"
#include "platform/linux/atspi/node.h"
#include "platform/value.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// The fetches an attribute's value is made of; 0 for a name of no facts
/// of its own (asked again, it refreshes them all).
uint32_t fetchesFor(const std::string& name);
/// The attribute's value from the facts `readNode` left in `n`, reading
/// more where the value needs it (a window, children, a frame).
/// AttributeUnsupported or NoValue where the element has none.
platform::AXStatus attributeValue(ObjectReader& reader, const AtspiElement& el, Node& n,
                                  const std::string& name, platform::Value* out);
/// An attribute of the system-wide element (the focused application and element).
platform::AXStatus systemWideValue(ObjectReader& reader, const std::string& name, platform::Value* out);

}  // namespace tamsel::linuxdesk
