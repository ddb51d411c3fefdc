// Actions: the names an object offers in the core's terms, and performing one.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/atspi/element.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// The object's actions as the core names them (not the system-wide
/// element's: the caller answers those, none).
platform::AXStatus actionNamesOf(ObjectReader& reader, const AtspiElement& el, std::vector<std::string>* out);
/// Performs the action the core names on an object (not the system-wide
/// element); held facts are dropped or resynced after.
platform::AXStatus perform(ObjectReader& reader, const AtspiElement& el, const std::string& action);

}  // namespace tamsel::linuxdesk
