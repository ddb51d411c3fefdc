#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tamsel::platform {

enum class ActivationPolicy { Regular, Accessory, Prohibited };

struct RunningApp {
  Pid pid = 0;
  std::optional<std::string> name;        ///< localized name
  std::optional<std::string> bundleId;    ///< identifier
  std::optional<std::string> bundlePath;  ///< path of the application's bundle or executable
  std::optional<std::string> executablePath;
  ActivationPolicy policy = ActivationPolicy::Regular;
  bool active = false;
  bool terminated = false;
};

struct OwnBundle {
  std::optional<std::string> identifier;
  std::string path;
};

/// Running applications as the desktop sees them.
class Workspace {
 public:
  virtual ~Workspace() = default;
  /// Running applications, in the workspace's own order.
  virtual std::vector<RunningApp> runningApplications() = 0;
  virtual std::optional<Pid> frontmostApplication() = 0;
  virtual std::optional<RunningApp> application(Pid pid) = 0;
  /// Brings the application to the front; false when it cannot.
  virtual bool activate(Pid pid) = 0;
  /// The helper's own bundle (identifier and path).
  virtual OwnBundle ownBundle() = 0;
  /// Path of an installed application known by this exact name, if any.
  virtual std::optional<std::string> fullPathForApplication(const std::string& name) = 0;
};

}  // namespace tamsel::platform
