#pragma once

#include <sys/types.h>

#include <string>

namespace tamsel::desktoptest {

/// A private Xvfb (no window manager) for one test, stopped when it ends.
class PrivateServer {
 public:
  /// Serves `display` (":N"), or a free display when empty; `display()` is
  /// empty when it could not be started. `options` go to Xvfb as they stand.
  explicit PrivateServer(std::string display = "", const std::string& options = "");
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  void stop();
  const std::string& display() const { return display_; }
  /// The server process, for tests that stop it (0 once stopped).
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

}  // namespace tamsel::desktoptest
