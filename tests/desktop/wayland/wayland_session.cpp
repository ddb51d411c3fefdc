// What the Wayland tests share: the helper over its protocol, the compositor's own view, pyatspi's.
#include "tests/desktop/wayland/wayland_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/desktop/support/desktop_app.h"

// Runs the helper as a child process, trading one JSON object per line with it over two pipes, and
// asks sway and pyatspi for their views by running commands whose output is parsed as JSON.
// Helper::start consumes the first line the child prints; call then writes a request and reads the
// next line. Both read through buffered_, so bytes that arrive beyond one newline are kept for the
// following reply. The sway and pyatspi queries cache nothing: each runs its command again, which
// is what makes polling them meaningful.
extern char** environ;

namespace tamsel::waylandtest {

using desktoptest::commandOutput;

std::string swaySessionMissing() {
  const char* w = std::getenv("WAYLAND_DISPLAY");
  const char* s = std::getenv("SWAYSOCK");
  if (!w || !*w || !s || !*s) return "no sway session (run under scripts/wayland-session.sh run sway)";
  // An empty DISPLAY counts as unset, here and in the GNOME check.
  if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) return "an X display is set: the X11 backend would be chosen";
  return "";
}

std::string gnomeSessionMissing() {
  const char* w = std::getenv("WAYLAND_DISPLAY");
  const char* d = std::getenv("XDG_CURRENT_DESKTOP");
  // The desktop name must be exactly "GNOME", so a list such as "ubuntu:GNOME" is turned down. A
  // set SWAYSOCK means sway, whatever the desktop name says.
  if (!w || !*w || !d || std::string(d) != "GNOME" || std::getenv("SWAYSOCK"))
    return "no session of GNOME's compositor (run under scripts/wayland-session.sh run mutter)";
  if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) return "an X display is set: the X11 backend would be chosen";
  return "";
}

std::unique_ptr<Helper> Helper::start() {
  int toChild[2], fromChild[2];
  // Close-on-exec leaves the child only the copies made onto descriptors 0 and 1. If it inherited
  // toChild[1] as well, it would never see end of file on its own input.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::vector<std::string> words = {std::string(TAMSEL_BIN_DIR) + "/tamsel-parent", "--quiet",
                                    std::string(TAMSEL_BIN_DIR) + "/tamsel-cu", "serve"};
  auto argv = desktoptest::argvOf(words);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here too: a write end of fromChild left open in this process would
  // keep read() from ever reporting that the child has gone.
  close(toChild[0]);
  close(fromChild[1]);
  if (rc != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return nullptr;
  }
  // From here the object owns the process and both pipe ends, so every early return below closes
  // them and stops the process through the destructor.
  auto h = std::unique_ptr<Helper>(new Helper(pid, toChild[1], fromChild[0]));
  // The parent's own handshake reply comes first.
  std::string line;
  double end = desktoptest::monotonicSeconds() + 30;
  while (desktoptest::monotonicSeconds() < end) {
    auto nl = h->buffered_.find('\n');
    if (nl != std::string::npos) {
      // The line is dropped unparsed; whatever followed it stays buffered for call().
      h->buffered_.erase(0, nl + 1);
      return h;
    }
    pollfd p{h->out_, POLLIN, 0};
    // Waiting in slices of 200 ms lets the loop look at its deadline even when nothing arrives.
    if (poll(&p, 1, 200) == 1) {
      char buf[4096];
      ssize_t n = read(h->out_, buf, sizeof buf);
      if (n <= 0) return nullptr;
      h->buffered_.append(buf, static_cast<size_t>(n));
    }
  }
  return nullptr;
}

Helper::~Helper() {
  close(in_);
  close(out_);
  desktoptest::stopProcess(pid_);
}

Json Helper::call(Json request) {
  request["id"] = next_++;
  std::string line = request.dump() + "\n";
  // dump() escapes line breaks inside strings, so text such as "leak\n" cannot split the request;
  // the only raw newline is the one appended. A partial write counts as failure.
  if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return Json();
  double end = desktoptest::monotonicSeconds() + 60;
  while (desktoptest::monotonicSeconds() < end) {
    auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string reply = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      if (reply.empty()) continue;
      // Parsing without exceptions turns a malformed line into a discarded value instead of
      // throwing.
      return Json::parse(reply, nullptr, false);
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 200) == 1) {
      char buf[65536];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return Json();
      buffered_.append(buf, static_cast<size_t>(n));
    }
  }
  return Json();
}

namespace {

void collect(const Json& n, std::vector<SwayWindow>& out) {
  if (n.contains("shell") && n["shell"].is_string()) {
    SwayWindow w;
    w.id = n.value("id", int64_t{0});
    w.pid = n.value("pid", 0);
    w.title = n.value("name", "");
    w.focused = n.value("focused", false);
    const Json& r = n["rect"];
    const Json& c = n["window_rect"];
    w.x = r.value("x", 0.0), w.y = r.value("y", 0.0), w.w = r.value("width", 0.0), w.h = r.value("height", 0.0);
    // window_rect is relative to rect, so the content's origin is their sum: rect x 100 and
    // window_rect x 2 give cx 102.
    w.cx = w.x + c.value("x", 0.0), w.cy = w.y + c.value("y", 0.0);
    w.cw = c.value("width", 0.0), w.ch = c.value("height", 0.0);
    out.push_back(w);
  }
  // sway keeps floating windows in a list apart from the tiled ones; both are walked to reach
  // every window.
  for (const char* key : {"nodes", "floating_nodes"}) {
    if (n.contains(key)) {
      for (const auto& k : n[key]) collect(k, out);
    }
  }
}

}  // namespace

std::vector<SwayWindow> swayWindows() {
  std::vector<SwayWindow> out;
  auto text = commandOutput("swaymsg -r -t get_tree");
  if (!text) return out;
  Json tree = Json::parse(*text, nullptr, false);
  if (tree.is_object()) collect(tree, out);
  return out;
}

std::optional<SwayWindow> swayWindowOf(platform::Pid pid) {
  for (const auto& w : swayWindows())
    if (w.pid == pid) return w;
  return std::nullopt;
}

bool swayFocus(platform::Pid pid) {
  // The single quotes keep the shell from interpreting the brackets and the space. The command's
  // success alone is not enough: the tree is polled until it shows the window focused.
  auto out = commandOutput("swaymsg '[pid=" + std::to_string(pid) + "] focus'");
  return out && desktoptest::eventually([&] {
           auto w = swayWindowOf(pid);
           return w && w->focused;
         });
}

Json atspiObjects(platform::Pid pid) {
  auto out = commandOutput("/usr/bin/python3 " + std::string(TAMSEL_SOURCE_DIR) +
                           "/tests/desktop/wayland/wayland_atspi.py " + std::to_string(pid));
  if (!out) return Json::array();
  Json j = Json::parse(*out, nullptr, false);
  return j.is_array() ? j : Json::array();
}

Json atspiFind(platform::Pid pid, const std::string& role, const std::string& name) {
  for (const auto& o : atspiObjects(pid)) {
    // An empty name matches every object of the role.
    if (o.value("role", "") == role && (name.empty() || o.value("name", "") == name)) return o;
  }
  return Json();
}

}  // namespace tamsel::waylandtest
