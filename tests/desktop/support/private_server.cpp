/*
 * Runs an Xvfb through the shell and returns from the constructor once a connection to it succeeds
 * or 10 s have passed. Without a given display, the server picks a free number and writes it to a
 * temporary file, which is polled and then removed. Stopping clears the pid, so a second stop does
 * nothing.
 */
#include "tests/desktop/support/private_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/x11/connection.h"
#include "tests/desktop/support/desktop_app.h"

extern char** environ;

namespace tamsel::desktoptest {

PrivateServer::PrivateServer(std::string display, const std::string& options) {
  std::string numberFile = "/tmp/tamsel-xvfb-" + std::to_string(getpid());
  // exec replaces the shell with Xvfb, so pid_ is the server itself and killing it leaves no
  // orphan.
  std::string cmd = "exec Xvfb " + (display.empty() ? "-displayfd 5 5>" + numberFile : display) +
                    " -screen 0 640x480x24 -nolisten tcp -noreset " + options + " >/dev/null 2>&1";
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  if (posix_spawnp(&pid_, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
  if (display.empty()) {
    eventually(
        [&] {
          std::ifstream in(numberFile);
          int n = -1;
          if (in >> n) display_ = ":" + std::to_string(n);
          return !display_.empty();
        },
        10);
    unlink(numberFile.c_str());
  } else {
    display_ = display;
  }
  eventually(
      [&] {
        auto* d = linuxdesk::openDisplay(display_);
        linuxdesk::closeDisplay(d);
        return d != nullptr;
      },
      10);
}

PrivateServer::~PrivateServer() { stop(); }

void PrivateServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

}  // namespace tamsel::desktoptest
