#pragma once

#include <optional>
#include <vector>

#include "platform/element.h"
#include "platform/status.h"

namespace tamsel::observe {

/// Menus open in the application now (sized, owned by `pid`), without
/// duplicates, in the order found. Never fails; empty when unreadable.
std::vector<platform::Element> openMenus(platform::Pid pid);
/// The application's modal dialog windows other than `except`, in
/// "AXWindows" order. Never fails.
std::vector<platform::Element> modalDialogs(const platform::Element& app,
                                            const std::optional<platform::Element>& except);
/// The menu `element` has opened: its own sized menu child, else the first
/// of openMenus(pid); none when no menu is open.
std::optional<platform::Element> openMenuNear(const platform::Element& element, platform::Pid pid);
/// Cancels the menu; true when it is closed or gone afterwards.
bool closeMenu(const platform::Element& menu);

}  // namespace tamsel::observe
