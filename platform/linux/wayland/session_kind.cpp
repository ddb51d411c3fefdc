// Which display session the helper runs in, read from the environment at start.
#include "platform/linux/wayland/session_kind.h"

#include <cstdlib>

namespace tamsel::linuxdesk {

// Sorts the environment's display variables into one of four session kinds and gives each kind a
// fixed lower-case name. The decision takes its variables through a reader function; the overload
// without arguments runs it on the process's own environment.
const char* sessionKindName(SessionKind kind) {
  switch (kind) {
    case SessionKind::X11: return "x11";
    case SessionKind::Wlroots: return "wlroots";
    case SessionKind::Gnome: return "gnome";
    case SessionKind::Wayland: return "wayland";
  }
  return "x11";
}

SessionKind detectSession(const EnvReader& env) {
  const bool wayland = !env("WAYLAND_DISPLAY").empty();
  const bool x11 = !env("DISPLAY").empty();
  // DISPLAY together with WAYLAND_DISPLAY means X11 unless the session type says "wayland"; with
  // neither set it is X11 too.
  if (!wayland || (x11 && env("XDG_SESSION_TYPE") != "wayland")) return SessionKind::X11;
  if (!env("SWAYSOCK").empty()) return SessionKind::Wlroots;
  // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
  const std::string desktops = ":" + env("XDG_CURRENT_DESKTOP") + ":";
  // The added colons make first and last entries match whole: "ubuntu:GNOME" becomes
  // ":ubuntu:GNOME:", while "GNOME-Classic" alone does not match.
  if (desktops.find(":GNOME:") != std::string::npos) return SessionKind::Gnome;
  return SessionKind::Wayland;
}

bool xDisplayNamed() {
  const char* v = std::getenv("DISPLAY");
  return v && *v;
}

SessionKind detectSession() {
  return detectSession([](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  });
}

}  // namespace tamsel::linuxdesk
