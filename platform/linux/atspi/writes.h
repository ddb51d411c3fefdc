// Writing attributes: values, focus, expansion, selection, and whether each is settable.
#pragma once

#include <string>

#include "platform/linux/atspi/element.h"
#include "platform/value.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// Writes the attribute of an object (not the system-wide element: that
/// answers AttributeUnsupported); held facts are dropped or resynced after.
platform::AXStatus writeAttribute(ObjectReader& reader, const AtspiElement& el, const std::string& name,
                                  const platform::Value& value);
/// Whether the object's attribute can be written; `settable` was set false
/// by the caller and stays so where the answer is no.
platform::AXStatus attributeSettable(ObjectReader& reader, const AtspiElement& el, const std::string& name,
                                     bool* settable);

}  // namespace tamsel::linuxdesk
