// The window list read with pipelined XCB requests: a few round trips whatever its length.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/ewmh.h"
#include "platform/linux/x11/xcb_connection.h"

namespace tamsel::linuxdesk {

/// The window-manager atoms, interned in one round trip; none when the
/// connection fails meanwhile.
std::optional<EwmhAtoms> internAtoms(xcb_connection_t* c);

/// What `listWindows` answers on an Xlib display, read with pipelined
/// requests: every window's requests of one step go out before any reply
/// is awaited, so the list costs a few round trips whatever its length.
/// A window that goes away while it is read is left out.
std::vector<X11Window> readWindowList(xcb_connection_t* c, XWindow root, const EwmhAtoms& atoms,
                                      bool withPopups);

/// The window list over an XCB connection of its own. Thread-safe.
class X11WindowQuery {
 public:
  /// `displayName` empty means $DISPLAY.
  explicit X11WindowQuery(std::string displayName = "");

  /// The list of `readWindowList`; none when there is no display or its
  /// server went away while it was read.
  std::optional<std::vector<X11Window>> list(bool withPopups);

 private:
  std::mutex mutex_;
  XcbConnection connection_;
  int atomsGeneration_ = -1;
  EwmhAtoms atoms_;
};

}  // namespace tamsel::linuxdesk
