/*
 * Starts a program for a test, finds its window and ends it again, with the polling and clock
 * helpers other support code uses. A DesktopApp holds just the pid: waitForWindow matches windows
 * against it, and the destructor passes it to stopProcess. X connections are opened for one
 * question and closed before the answer is returned, so nothing is shared between calls.
 */
#include "tests/desktop/support/desktop_app.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "platform/linux/x11/connection.h"
#include "platform/linux/x11/ewmh.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace tamsel::desktoptest {

void pauseSeconds(double seconds) {
  // Splits the time into whole seconds and the rest in nanoseconds, which nanosleep requires to be
  // below 1e9: 2.5 becomes 2 s and 500,000,000 ns.
  timespec ts{static_cast<time_t>(seconds),
              static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  nanosleep(&ts, nullptr);
}

double monotonicSeconds() {
  timespec ts{};
  // The monotonic clock is not moved when the system time is set, so deadlines computed from it
  // hold.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::unique_ptr<DesktopApp> DesktopApp::start(const std::string& program,
                                              const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = argvOf(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Keep the test's output readable: the toolkit's warnings go nowhere.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return nullptr;
  return std::unique_ptr<DesktopApp>(new DesktopApp(pid));
}

// Adding to `words` or changing its strings after this call can invalidate the returned pointers.
// The closing null is what ends the list for posix_spawnp.
std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

void stopProcess(platform::Pid pid) {
  kill(pid, SIGTERM);
  // 60 tries of 0.05 s give the 3 s of grace. A successful waitpid also reaps the process, so the
  // pid must not be signalled after that; hence the early return.
  for (int i = 0; i < 60; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    pauseSeconds(0.05);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

DesktopApp::~DesktopApp() { stopProcess(pid_); }

unsigned long DesktopApp::waitForWindow(double seconds) {
  using namespace linuxdesk;
  XDisplay* d = openDisplay();
  if (!d) return 0;
  EwmhAtoms atoms = EwmhAtoms::intern(d);
  unsigned long found = 0;
  eventually(
      [&] {
        // The list runs from front to back, so with several matching windows the frontmost is
        // taken. A window whose pid is not that of the started process, such as one opened by its
        // child, is passed over.
        for (XWindow w : clientsFrontToBack(d, atoms)) {
          auto info = describeWindow(d, atoms, w);
          bool framed = cardinalProperty(d, w, atoms.frameExtents, XA_CARDINAL).has_value();
          if (info && info->pid == pid_ && info->viewable && framed && isDocumentKind(info->kind)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      seconds);
  closeDisplay(d);
  // Let the first frame be drawn before anyone looks at it.
  if (found) pauseSeconds(1.0);
  return found;
}

std::string desktopMissing() {
  using namespace linuxdesk;
  XDisplay* d = openDisplay();
  if (!d) return "no X display (run inside scripts/desktop-session.sh run)";
  bool wm = windowManagerAlive(d, EwmhAtoms::intern(d));
  closeDisplay(d);
  return wm ? "" : "no window manager on the display";
}

std::optional<std::string> commandOutput(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  // A non-zero exit discards whatever was printed, while a command that succeeds silently gives an
  // empty string, not nullopt.
  if (status != 0) return std::nullopt;
  return out;
}

}  // namespace tamsel::desktoptest
