#pragma once

// The accessibility events of one application, as a signal that its tree
// changed: children added or removed, a property or a state changed.

#include <memory>

#include "platform/status.h"

namespace tamsel::record {

class AtspiEvents {
 public:
  /// Listens for the application's events; null when the accessibility bus
  /// cannot be reached.
  static std::unique_ptr<AtspiEvents> listen(platform::Pid pid);
  virtual ~AtspiEvents() = default;
  /// Waits at most `seconds`; true when at least one event of the
  /// application arrived meanwhile (and forgets them).
  virtual bool waitForChange(double seconds) = 0;
};

}  // namespace tamsel::record
