// The desktop's accessibility switch (org.a11y.Status on the session bus) and when this process threw it.
#include "platform/linux/atspi/accessibility_switch.h"

#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/dbus/monotonic_clock.h"
#include "platform/linux/dbus/replies.h"

namespace tamsel::linuxdesk {
namespace {

// Milliseconds given to each call, not to the whole operation: switchOn makes four calls, a read
// and a write per property, so their limits add up to 8 seconds.
constexpr int kSwitchTimeoutMs = 2000;

Reply statusGet(const char* property) {
  Call c("org.a11y.Bus", "/org/a11y/bus", kIfaceProperties, "Get");
  c.str("org.a11y.Status").str(property);
  return AtspiBus::instance().sessionCall(std::move(c), kSwitchTimeoutMs);
}

}  // namespace

std::optional<bool> AccessibilitySwitch::enabled(bool* unreachable) const {
  Reply r = statusGet("IsEnabled");
  auto v = replyVariant(r);
  // Stays false when the bus answered with something other than a boolean, although the result is
  // then none as well.
  if (unreachable) *unreachable = !v && r.errorName() == DBUS_ERROR_DISCONNECTED;
  if (!v || !v->b) return std::nullopt;
  return *v->b;
}

void AccessibilitySwitch::switchOn() {
  bool wasOff = false;
  for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
    auto v = replyVariant(statusGet(property));
    // Read before the Set below, which would hide the old state. A property that cannot be read
    // does not count as off.
    if (v && v->b && !*v->b) wasOff = true;
    Call c("org.a11y.Bus", "/org/a11y/bus", kIfaceProperties, "Set");
    c.str("org.a11y.Status").str(property).variantBool(true);
    AtspiBus::instance().sessionCall(std::move(c), kSwitchTimeoutMs);
  }
  // When neither property was seen off, an earlier recorded time stays, so calling again does not
  // restart the count.
  if (wasOff) switchedOnAt_ = monotonicSeconds();
}

std::optional<double> AccessibilitySwitch::secondsSinceSwitchedOn() const {
  if (!switchedOnAt_) return std::nullopt;
  return monotonicSeconds() - *switchedOnAt_;
}

}  // namespace tamsel::linuxdesk
