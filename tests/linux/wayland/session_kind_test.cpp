// Which backend the environment picks: X11 stays wherever an X server is the session.
#include "platform/linux/wayland/session_kind.h"

#include <gtest/gtest.h>

#include <map>

namespace tamsel::linuxdesk {
namespace {

// One row: the variables that are set and the session they must give. A variable left out of `env`
// reads as an empty string.
struct Case {
  const char* what;
  std::map<std::string, std::string> env;
  SessionKind expected;
};

TEST(SessionKind, IsChosenFromTheEnvironment) {
  // DISPLAY gives X11 even beside WAYLAND_DISPLAY and SWAYSOCK, unless XDG_SESSION_TYPE says
  // wayland. Without DISPLAY, SWAYSOCK gives Wlroots and a whole GNOME entry in the
  // colon-separated desktop list gives Gnome. "GNOME-Flashback" is a different entry, so it falls
  // through to Wayland.
  const Case cases[] = {
      {"nothing set", {}, SessionKind::X11},
      {"X only", {{"DISPLAY", ":0"}}, SessionKind::X11},
      {"XWayland beside a compositor, session not said", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"SWAYSOCK", "/s"}}, SessionKind::X11},
      {"an X session that left WAYLAND_DISPLAY", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "w"}, {"XDG_SESSION_TYPE", "x11"}}, SessionKind::X11},
      {"sway without X", {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/sway.sock"}}, SessionKind::Wlroots},
      {"sway with XWayland, session said", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "w"}, {"XDG_SESSION_TYPE", "wayland"}, {"SWAYSOCK", "/s"}}, SessionKind::Wlroots},
      {"GNOME", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, SessionKind::Gnome},
      {"GNOME in a list", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, SessionKind::Gnome},
      {"a name that only contains GNOME", {{"WAYLAND_DISPLAY", "w"}, {"XDG_CURRENT_DESKTOP", "GNOME-Flashback"}}, SessionKind::Wayland},
      {"another compositor", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, SessionKind::Wayland},
  };
  for (const auto& c : cases) {
    // Stands in for getenv, so the result doesn't depend on the session the tests run in.
    auto env = [&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(detectSession(env), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tamsel::linuxdesk
