#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tamsel::desktoptest {

/// A real application started for one test and killed when it ends.
class DesktopApp {
 public:
  /// Starts `program` with `args`; null when it cannot be started.
  static std::unique_ptr<DesktopApp> start(const std::string& program,
                                           const std::vector<std::string>& args = {});
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  platform::Pid pid() const { return pid_; }
  /// Waits until the application shows a managed, mapped window that the
  /// window manager has framed; its X window id, or 0 after `seconds`.
  unsigned long waitForWindow(double seconds = 30);

 private:
  explicit DesktopApp(platform::Pid pid) : pid_(pid) {}
  platform::Pid pid_;
};

/// Ends a process this test started: SIGTERM, then SIGKILL after 3 s; reaped.
void stopProcess(platform::Pid pid);

/// The argv of `program` with `args`, pointing into `words` (kept alive by the caller).
std::vector<char*> argvOf(std::vector<std::string>& words);

/// Why no desktop can be used ("" when one can): no display, or no
/// window manager on it.
std::string desktopMissing();

/// Standard output of a shell command; none when it fails.
std::optional<std::string> commandOutput(const std::string& command);

/// Polls `check` every 50 ms for at most `seconds`; true once it holds.
template <typename F>
bool eventually(F check, double seconds = 5);

/// Sleeps this many seconds.
void pauseSeconds(double seconds);
double monotonicSeconds();

template <typename F>
bool eventually(F check, double seconds) {
  double end = monotonicSeconds() + seconds;
  while (true) {
    if (check()) return true;
    if (monotonicSeconds() > end) return false;
    pauseSeconds(0.05);
  }
}

}  // namespace tamsel::desktoptest
