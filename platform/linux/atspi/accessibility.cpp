// The accessibility service's factory and the window and bus hooks it is installed with.
#include "platform/linux/atspi/accessibility.h"

#include <utility>

#include "platform/linux/atspi/service.h"
#include "platform/linux/atspi/window_places.h"
#include "platform/linux/x11/accessibility_bus_address.h"
#include "platform/linux/x11/accessible_window.h"

namespace tamsel::linuxdesk {
namespace {

// The static is built on first use, already holding the X11 default, so the hook can be set or
// called from another file's static initialisation. The reference lets the setter replace the
// stored function in place.
RaiseWindowHook& raiseHook() {
  static RaiseWindowHook hook = x11RaiseWindow;
  return hook;
}

WindowOriginHook& originHook() {
  static WindowOriginHook hook = x11WindowOrigin;
  return hook;
}

WindowIdentityHook& identityHook() {
  static WindowIdentityHook hook = x11WindowFor;
  return hook;
}

// Only stores the choice; code that places frames has to ask for it through
// everyFrameWindowRelative.
bool& everyFrameRelative() {
  static bool every = false;
  return every;
}

BusAddressHook& busAddressHook() {
  static BusAddressHook hook = x11AccessibilityBusAddress;
  return hook;
}

}  // namespace

// An empty hook puts the X11 default back instead of being stored, so the lambda in
// makeAtspiAccessibility can call the result without testing it. The other hook setters keep the
// same rule.
void setBusAddressHook(BusAddressHook hook) {
  busAddressHook() = hook ? std::move(hook) : x11AccessibilityBusAddress;
}

void setRaiseWindowHook(RaiseWindowHook hook) { raiseHook() = hook ? std::move(hook) : x11RaiseWindow; }
void setWindowOriginHook(WindowOriginHook hook) { originHook() = hook ? std::move(hook) : x11WindowOrigin; }

void setWindowIdentityHook(WindowIdentityHook hook) { identityHook() = hook ? std::move(hook) : x11WindowFor; }

std::optional<X11WindowIdentity> windowIdentity(platform::Pid pid, const platform::Rect& frame,
                                                const std::string& name) {
  return identityHook()(pid, frame, name);
}

void setEveryFrameWindowRelative(bool every) { everyFrameRelative() = every; }
bool everyFrameWindowRelative() { return everyFrameRelative(); }

std::optional<platform::Point> windowOrigin(platform::Pid pid, const std::string& title, int width,
                                            int height) {
  return originHook()(pid, title, width, height);
}

platform::AXStatus raiseWindow(platform::Pid pid, const std::string& title, const platform::Rect& frame) {
  return raiseHook()(pid, title, frame);
}

std::unique_ptr<platform::Accessibility> makeAtspiAccessibility(bool keepFacts, bool singleCallsOnly) {
  // The lambda fetches the hook each time it runs instead of capturing a copy, so a hook installed
  // after the service was made still takes effect.
  AtspiBus::instance().setAddressSource([] { return busAddressHook()(); });
  return std::make_unique<AtspiService>(keepFacts, singleCallsOnly);
}

}  // namespace tamsel::linuxdesk
