#pragma once

namespace tamsel::platform {

/// Time. The simulated desktop moves its uptime only through these calls
/// and the time its scripted calls cost.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Monotonic seconds since boot.
  virtual double uptime() = 0;
  /// Seconds since the epoch.
  virtual double wallTime() = 0;
  /// One pass of the thread's run loop of this length: lets the desktop
  /// deliver pending updates (front application, finished queries).
  virtual void runLoop(double seconds) = 0;
  virtual void sleep(double seconds) = 0;
};

}  // namespace tamsel::platform
