// The accessibility bus's address as its launcher publishes it on the X root window.
#include "platform/linux/x11/accessibility_bus_address.h"

#include "platform/linux/x11/connection.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tamsel::linuxdesk {

std::optional<std::string> x11AccessibilityBusAddress() {
  // Asked only while the bus is not connected (at most once a second), so
  // a connection of its own costs little and holds no shared lock.
  Display* d = openDisplay();
  if (!d) return std::nullopt;
  std::optional<std::string> address;
  if (Atom property = XInternAtom(d, "AT_SPI_BUS", True); property != None) {
    address = textProperty(d, DefaultRootWindow(d), property, XA_STRING);
  }
  closeDisplay(d);
  // Published with its terminating NUL by some launchers.
  if (address) {
    if (auto nul = address->find('\0'); nul != std::string::npos) address->resize(nul);
    if (address->empty()) address.reset();
  }
  return address;
}

}  // namespace tamsel::linuxdesk
