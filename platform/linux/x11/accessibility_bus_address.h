// The accessibility bus's address as its launcher publishes it on the X root window.
#pragma once

#include <optional>
#include <string>

namespace tamsel::linuxdesk {

/// The root window's AT_SPI_BUS property (on $DISPLAY, read over a
/// connection of its own); none without a display or the property.
std::optional<std::string> x11AccessibilityBusAddress();

}  // namespace tamsel::linuxdesk
