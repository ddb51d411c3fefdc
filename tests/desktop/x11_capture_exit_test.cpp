// A capture left waiting on an X server that stopped answering, or that died
// under it, never keeps the helper from ending at the end of its input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/private_server.h"

namespace tamsel::desktoptest {
namespace {

struct Helper {
  pid_t pid = -1;
  int in = -1;
  FILE* out = nullptr;
};

Helper startHelper(const std::string& display) {
  int in[2], out[2];
  Helper h;
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return h;
  h.pid = ::fork();
  if (h.pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    std::string parent = std::string(TAMSEL_BIN_DIR) + "/tamsel-parent";
    std::string helper = std::string(TAMSEL_BIN_DIR) + "/tamsel-cu";
    ::execl(parent.c_str(), parent.c_str(), "--quiet", helper.c_str(), "serve", nullptr);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  h.in = in[1];
  h.out = ::fdopen(out[0], "r");
  return h;
}

nlohmann::json nextReply(Helper& h) {
  char buf[65536];
  if (!std::fgets(buf, sizeof buf, h.out)) return nullptr;
  return nlohmann::json::parse(buf, nullptr, false);
}

nlohmann::json ask(Helper& h, const std::string& line) {
  std::string l = line + "\n";
  if (::write(h.in, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return nullptr;
  return nextReply(h);
}

// Seconds until the process ended, or -1 when it was still running after `limit` (then killed).
double secondsToExit(pid_t pid, double limit, int* status) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (::waitpid(pid, status, WNOHANG) == pid)
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(limit)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(X11CaptureExitTest, HelperEndsWhateverHappenedToTheDisplay) {
  if (!commandOutput("command -v Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  for (bool serverDies : {false, true}) {
    SCOPED_TRACE(serverDies ? "server killed" : "server stopped");
    PrivateServer server;
    ASSERT_GT(server.pid(), 0);
    Helper h = startHelper(server.display());
    ASSERT_GT(h.pid, 0);
    EXPECT_EQ(nextReply(h)["ok"], true);  // the hello tamsel-parent sends first
    EXPECT_EQ(ask(h, "{\"cmd\":\"windows\",\"id\":1,\"pid\":1}")["ok"], true);
    // A first capture opens the capture connection while the server still answers.
    EXPECT_EQ(
        ask(h,
            "{\"cmd\":\"capture\",\"id\":3,\"windowId\":1,\"path\":\"/tmp/tamsel-exit-test.png\"}")["error"],
        "WINDOW_NOT_FOUND");
    ::kill(server.pid(), SIGSTOP);
    nlohmann::json shot =
        ask(h, "{\"cmd\":\"capture\",\"id\":2,\"windowId\":1,\"path\":\"/tmp/tamsel-exit-test.png\"}");
    EXPECT_EQ(shot["error"], "CAPTURE_FAILED") << shot.dump();
    if (serverDies) server.stop();
    ::close(h.in);
    int status = 0;
    // Within two seconds it is done; far more room is given for a loaded machine.
    double seconds = secondsToExit(h.pid, 30, &status);
    EXPECT_GE(seconds, 0) << "the helper did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::fclose(h.out);
    if (!serverDies) ::kill(server.pid(), SIGCONT);
  }
}

}  // namespace
}  // namespace tamsel::desktoptest
