// Which keyboard routes reach a process alone, by the toolkit it draws with.
#pragma once

#include <string>

#include "platform/status.h"

namespace tamsel::linuxdesk {

/// The toolkit a process draws its windows with, as far as keyboard input
/// is concerned.
enum class Toolkit { Gtk3, Gtk4, Qt5, Qt6, Other };

/// The toolkit whose libraries appear in the text of /proc/PID/maps.
Toolkit toolkitFromMaps(const std::string& maps);
/// The toolkit of a running process; Other when its maps cannot be read.
Toolkit processToolkit(platform::Pid pid);
const char* toolkitName(Toolkit t);

/// The ways keyboard input reaches a process alone, as measured per toolkit
/// on a real session (docs/linux.md lists them).
struct KeyRoutes {
  /// Key events sent to one of its windows (XSendEvent) are handled while
  /// another application has the focus.
  bool windowEvents = false;
  /// Offsets and lengths of its accessible text count UTF-16 units, not
  /// characters (and insertion lengths, bytes).
  bool utf16Offsets = false;
};
KeyRoutes keyRoutesFor(Toolkit t);

}  // namespace tamsel::linuxdesk
