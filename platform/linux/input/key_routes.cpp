// Which keyboard routes reach a process alone, by the toolkit it draws with.
#include "platform/linux/input/key_routes.h"

#include <fstream>
#include <sstream>

namespace tamsel::linuxdesk {

Toolkit toolkitFromMaps(const std::string& maps) {
  // The GUI library is what takes the key events; a GTK application may map
  // Qt's core library for a plugin, never its GUI one, and the reverse.
  if (maps.find("/libQt5Gui.so") != std::string::npos) return Toolkit::Qt5;
  if (maps.find("/libQt6Gui.so") != std::string::npos) return Toolkit::Qt6;
  if (maps.find("/libgtk-4.so") != std::string::npos) return Toolkit::Gtk4;
  if (maps.find("/libgtk-3.so") != std::string::npos) return Toolkit::Gtk3;
  return Toolkit::Other;
}

Toolkit processToolkit(platform::Pid pid) {
  if (pid <= 0) return Toolkit::Other;
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  if (!in) return Toolkit::Other;
  std::ostringstream text;
  text << in.rdbuf();
  return toolkitFromMaps(text.str());
}

const char* toolkitName(Toolkit t) {
  switch (t) {
    case Toolkit::Gtk3:
      return "GTK 3";
    case Toolkit::Gtk4:
      return "GTK 4";
    case Toolkit::Qt5:
      return "Qt 5";
    case Toolkit::Qt6:
      return "Qt 6";
    case Toolkit::Other:
      break;
  }
  return "other";
}

KeyRoutes keyRoutesFor(Toolkit t) {
  switch (t) {
    case Toolkit::Gtk3:
      return {.windowEvents = true, .utf16Offsets = false};
    case Toolkit::Qt5:
      return {.windowEvents = true, .utf16Offsets = true};
    case Toolkit::Gtk4:
      // Reads key events from the input extension only; sent events never arrive.
      return {.windowEvents = false, .utf16Offsets = false};
    case Toolkit::Qt6:
      return {.windowEvents = false, .utf16Offsets = true};
    case Toolkit::Other:
      break;
  }
  // Unproven toolkits get no per-window keys: a silent drop would read as delivered.
  return {.windowEvents = false, .utf16Offsets = false};
}

}  // namespace tamsel::linuxdesk
