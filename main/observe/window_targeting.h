#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/element.h"
#include "platform/status.h"

namespace tamsel::observe {

/// The window chosen by number (wins), else by case-sensitive title
/// substring, else the focused, main or first window. None when nothing matches.
std::optional<platform::Element> windowElement(const platform::Element& app,
                                               const std::optional<std::string>& title,
                                               std::optional<int64_t> windowId, platform::Pid pid);
/// The window's number: its own "AXWindowNumber" when positive, else the one
/// window-list entry of `pid` whose frame matches within 2 points; none when
/// no entry or several match.
std::optional<int64_t> targetWindowId(platform::Pid pid, const platform::Element& window);
/// The window that contains the element (the element itself for a window).
std::optional<platform::Element> targetWindow(const platform::Element& element);
/// The element's vertical scroll bar when its value is a settable number.
std::optional<platform::Element> verticalBar(const platform::Element& element);

}  // namespace tamsel::observe
