// What a process's X windows say of its application: WM_CLASS and the registered application id.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/connection.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

/// What a process's managed windows say of the application.
struct X11AppIdentity {
  std::vector<std::string> classNames;       ///< WM_CLASS instance and class parts, without repeats
  std::optional<std::string> applicationId;  ///< the id it registered (_GTK_APPLICATION_ID)
};

/// Read from the process's managed windows, front to back; empty without a display.
X11AppIdentity appIdentity(X11Connection& x, platform::Pid pid);

}  // namespace tamsel::linuxdesk
