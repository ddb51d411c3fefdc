#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tamsel::desktoptest {

/// A fixture application that takes commands on its standard input, one a
/// line, and answers "done N" on its standard output once the N-th is applied
/// and the toolkit is idle. Killed when the object goes.
class CommandedApp {
 public:
  static std::unique_ptr<CommandedApp> start(const std::string& program, const std::vector<std::string>& args);
  ~CommandedApp();
  CommandedApp(const CommandedApp&) = delete;
  CommandedApp& operator=(const CommandedApp&) = delete;

  platform::Pid pid() const { return pid_; }
  /// Waits for the line the application prints once it is shown.
  bool waitFor(const std::string& line, double seconds = 60);
  /// Sends one command and waits for its "done"; false after `seconds`, or
  /// when the application refused it (its answer is in `lastLine`).
  bool command(const std::string& line, double seconds = 30);
  const std::string& lastLine() const { return lastLine_; }

 private:
  CommandedApp(platform::Pid pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  /// The next line of output within `seconds`; false on time-out or end.
  bool readLine(std::string* line, double seconds);

  platform::Pid pid_;
  int in_, out_;
  int sent_ = 0;
  std::string buffered_, lastLine_;
};

}  // namespace tamsel::desktoptest
