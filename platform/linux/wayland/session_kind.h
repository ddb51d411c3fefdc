// Which display session the helper runs in, read from the environment at start.
#pragma once

#include <functional>
#include <string>

namespace tamsel::linuxdesk {

enum class SessionKind {
  X11,      ///< an X server (also XWayland when the session is not said to be Wayland)
  Wlroots,  ///< a wlroots compositor that offers sway's IPC
  Gnome,    ///< GNOME's compositor (mutter)
  Wayland,  ///< another Wayland compositor: nothing of it is known
};
const char* sessionKindName(SessionKind kind);

/// Reads the variable of that name ("" when unset).
using EnvReader = std::function<std::string(const char*)>;

/// Wayland where WAYLAND_DISPLAY is set and either DISPLAY is not or
/// XDG_SESSION_TYPE says "wayland"; which compositor from SWAYSOCK and
/// XDG_CURRENT_DESKTOP. Everything else is X11, as before.
SessionKind detectSession(const EnvReader& env);
SessionKind detectSession();
/// Whether an X server (XWayland in a Wayland session) is named by DISPLAY.
bool xDisplayNamed();

}  // namespace tamsel::linuxdesk
