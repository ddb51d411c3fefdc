// An X server that goes away mid-session: the services answer empty or
// false instead of ending the process, and find the server again once it
// is back.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/workspace_x11.h"
#include "platform/linux/x11_input.h"
#include "platform/linux/x11_window_server.h"
#include "tests/desktop/support/desktop_app.h"

extern char** environ;

namespace tamsel::desktoptest {
namespace {

// A private X server on `display` (":N"), or on a free one when empty.
class PrivateServer {
 public:
  explicit PrivateServer(std::string display = "") {
    std::string numberFile = "/tmp/tamsel-xvfb-" + std::to_string(getpid());
    std::string cmd = "exec Xvfb " + (display.empty() ? "-displayfd 5 5>" + numberFile : display) +
                      " -screen 0 640x480x24 -nolisten tcp -noreset >/dev/null 2>&1";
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
  ~PrivateServer() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

TEST(X11DisplayLossTest, ServicesSurviveTheServerAndReconnect) {
  if (!commandOutput("command -v Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  auto server = std::make_unique<PrivateServer>();
  ASSERT_FALSE(server->display().empty());
  const std::string display = server->display();
  auto x = std::make_shared<linuxdesk::X11Connection>(display);
  auto windows = linuxdesk::makeX11WindowServer(x, display);
  auto input = linuxdesk::makeX11Input(x);
  auto workspace = linuxdesk::makeX11Workspace(x);
  ASSERT_TRUE(windows->windowList(true).has_value());
  ASSERT_TRUE(windows->preflightCaptureAccess());
  ASSERT_TRUE(input->pointerLocation().has_value());

  server->stop();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(windows->windowList(true), std::nullopt);
    EXPECT_FALSE(windows->shareableContent().ok);
    EXPECT_FALSE(windows->preflightCaptureAccess());
    EXPECT_EQ(input->pointerLocation(), std::nullopt);
    EXPECT_FALSE(input->postMouseEvent({}));
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
  }

  server = std::make_unique<PrivateServer>(display);
  EXPECT_TRUE(eventually([&] { return input->pointerLocation().has_value(); }, 5));
  EXPECT_TRUE(eventually([&] { return windows->preflightCaptureAccess(); }, 5));
  EXPECT_TRUE(windows->windowList(true).has_value());
}

}  // namespace
}  // namespace tamsel::desktoptest
