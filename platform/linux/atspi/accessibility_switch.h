// The desktop's accessibility switch (org.a11y.Status on the session bus) and when this process threw it.
#pragma once

#include <optional>

namespace tamsel::linuxdesk {

/// Toolkits that notice the switch while they run join the bus some seconds
/// after it is thrown (Firefox within about five); others read it only at
/// their start and need a restart.
class AccessibilitySwitch {
 public:
  /// IsEnabled as the session bus answers it; none when it cannot be read
  /// (no session bus), and the error name then in `*unreachable`.
  std::optional<bool> enabled(bool* unreachable = nullptr) const;
  /// Sets IsEnabled and ScreenReaderEnabled, as a screen reader does, and
  /// remembers the moment where either was off before.
  void switchOn();
  /// Seconds since this process switched accessibility on; none when it did not.
  std::optional<double> secondsSinceSwitchedOn() const;

 private:
  std::optional<double> switchedOnAt_;
};

}  // namespace tamsel::linuxdesk
