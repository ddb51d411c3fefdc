// The accessibility service's factory and the window and bus hooks it is installed with.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/geometry.h"
#include "platform/linux/x11/accessible_window.h"

namespace tamsel::linuxdesk {

/// The accessibility service over AT-SPI2. Without a session bus or an
/// AT-SPI bus every call answers an error at once. With `keepFacts`, what one
/// observation read serves the next where the toolkit's events keep it true;
/// without, every observation reads afresh. With `singleCallsOnly`, no
/// toolkit is sent its row's bulk calls (a reference read, for comparison).
std::unique_ptr<platform::Accessibility> makeAtspiAccessibility(bool keepFacts = true, bool singleCallsOnly = false);

/// Brings a top-level window of `pid` (found by title and frame) to the
/// front; answers the status of "AXRaise". The window code may install its
/// own; the default asks the window manager through _NET_ACTIVE_WINDOW.
using RaiseWindowHook =
    std::function<platform::AXStatus(platform::Pid pid, const std::string& title, const platform::Rect& frame)>;
void setRaiseWindowHook(RaiseWindowHook hook);

/// The screen position of the top-left corner of the content of the
/// top-level window of `pid` with this title and size; for toolkits that
/// report frames relative to their window. The default reads X11.
using WindowOriginHook = std::function<std::optional<platform::Point>(platform::Pid pid, const std::string& title,
                                                                      int width, int height)>;
void setWindowOriginHook(WindowOriginHook hook);
/// The window system's window (its number and title) that is the
/// accessible window of `pid` with this screen frame and name. The default
/// reads X11.
using WindowIdentityHook = std::function<std::optional<X11WindowIdentity>(
    platform::Pid pid, const platform::Rect& frame, const std::string& name)>;
void setWindowIdentityHook(WindowIdentityHook hook);

/// Whether every toolkit's frames are taken as relative to their window and
/// placed by the origin hook (on Wayland no client knows where its windows
/// are), not only those whose call plan says so. Off by default.
void setEveryFrameWindowRelative(bool every);
bool everyFrameWindowRelative();

/// Where the accessibility bus's address is published besides the session
/// bus, asked when DBUS_SESSION_BUS_ADDRESS names no bus that knows it. The
/// default reads the X root window's AT_SPI_BUS.
using BusAddressHook = std::function<std::optional<std::string>()>;
void setBusAddressHook(BusAddressHook hook);

}  // namespace tamsel::linuxdesk
