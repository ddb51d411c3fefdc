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
  /// The pass before the front application is read: as long as the desktop
  /// needs to bring its record of applications up to date. A desktop that
  /// answers the front afresh delivers what is pending and returns.
  virtual void refreshPass(double seconds) { runLoop(seconds); }
  virtual void sleep(double seconds) = 0;
};

}  // namespace tamsel::platform
