// A real application started in a process group of its own, with a fresh profile folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace tamsel::desktoptest {

/// Launcher scripts fork the real program (browsers, LibreOffice): the whole
/// group is ended when the object goes, and its profile folder removed.
class AppGroup {
 public:
  /// Starts argv[0] with `env` added; "{profile}" in an argument or a value
  /// stands for a fresh folder. Standard error goes to a log in it.
  static std::unique_ptr<AppGroup> start(const std::vector<std::string>& argv,
                                         const std::vector<std::pair<std::string, std::string>>& env = {});
  ~AppGroup();
  AppGroup(const AppGroup&) = delete;
  AppGroup& operator=(const AppGroup&) = delete;

  /// The process of the group that owns a regular window.
  std::optional<platform::Pid> windowOwner() const;
  bool groupAlive() const;
  /// The lines of standard error in which the accessibility bridge reports
  /// a call on an object that lacks the interface called.
  std::vector<std::string> refusedCalls() const;

 private:
  AppGroup() = default;
  std::string logPath() const { return profile_ + "/stderr.log"; }
  pid_t group_ = 0;
  std::string profile_;
};

}  // namespace tamsel::desktoptest
