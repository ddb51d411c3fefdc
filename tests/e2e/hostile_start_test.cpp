// The helper started the odd ways a careless or hostile parent may start it:
// standard descriptors closed, a silent secret descriptor, a non-blocking
// standard output read slowly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

// Starts `argv` with the given descriptors in place (-1: closed).
pid_t start(const std::vector<std::string>& argv, int in, int out, int three) {
  // The parent returns at once with the child's pid and must reap it through waitFor. Everything
  // below runs in the child, which ends in execv or in _exit(127).
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int fds[] = {in, out, three};
  int targets[] = {0, 1, 3};
  // Out of the way first, so placing one cannot close another.
  for (int& fd : fds)
    if (fd >= 0) fd = ::fcntl(fd, F_DUPFD, 20);
  // dup2 leaves close-on-exec off on the target, so descriptors 0, 1 and 3 survive execv although
  // the pipes were opened with O_CLOEXEC. Descriptor 2 is left as inherited.
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0) {
      ::close(targets[i]);
    } else {
      ::dup2(fds[i], targets[i]);
    }
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// The exit status, or -1 when it did not end within the limit (then killed).
int waitFor(pid_t pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running and its pid once it has been
  // reaped.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Death by a signal maps to 128 plus its number, for example 137 for SIGKILL, so a crash cannot
  // pass for exit status 0 or 77.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Returns the read end, which the caller must close. The content is written before anyone reads,
// so it must fit into the pipe's buffer or the write would block forever. With the writer closed,
// the reader meets end of input right after the content.
int pipeHolding(const std::string& content) {
  int p[2];
  EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
  EXPECT_EQ(::write(p[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(p[1]);
  return p[0];
}

// Returns only when every write end is closed, so callers close their own copy first. An
// interrupted read is retried; any other error ends with what has arrived so far.
std::string readAll(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

TEST(HostileStartTest, ClosedStandardDescriptorsNeitherWedgeNorMisdirect) {
  struct Case {
    const char* name;
    bool stdinOpen, stdoutOpen;
  };
  for (auto c : {Case{"stdout closed", true, false}, Case{"stdin closed", false, true},
                 Case{"both closed", false, false}}) {
    SCOPED_TRACE(c.name);
    int in =
        c.stdinOpen ? pipeHolding("{\"cmd\":\"windows\",\"id\":1}\n{\"cmd\":\"identity\",\"id\":2}\n") : -1;
    int p[2] = {-1, -1};
    if (c.stdoutOpen) {
      ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    }
    pid_t pid = start({binary("tamsel-cu"), "serve"}, in, p[1], -1);
    if (in >= 0) ::close(in);
    // If the test kept this write end open, readAll would never see the end of the output.
    if (p[1] >= 0) ::close(p[1]);
    std::string out = p[0] >= 0 ? readAll(p[0]) : "";
    if (p[0] >= 0) ::close(p[0]);
    // A helper that hangs shows up here as -1 after the limit instead of blocking the test run.
    EXPECT_EQ(waitFor(pid, std::chrono::seconds(60)), 0);
    if (c.stdinOpen && c.stdoutOpen) {
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    }
  }
}

TEST(HostileStartTest, SilentSecretDescriptorStillLetsTheHelperAnswer) {
  int three[2];
  ASSERT_EQ(::pipe2(three, O_CLOEXEC), 0);  // the writer stays open and says nothing
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  pid_t pid = start({binary("tamsel-cu-sim"), "serve"}, in[0], out[1], three[0]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(three[0]);
  const std::string requests = "{\"cmd\":\"identity\",\"id\":1}\n{\"cmd\":\"hello\",\"id\":2,\"secret\":\"" +
                               std::string(40, 's') + "\"}\n";
  ASSERT_EQ(::write(in[1], requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
  ::close(in[1]);
  std::string replies = readAll(out[0]);
  ::close(out[0]);
  // three[1] is closed only after this wait, so for its whole life the helper sees neither data
  // nor end of input on descriptor 3.
  EXPECT_EQ(waitFor(pid, std::chrono::seconds(60)), 77);
  ::close(three[1]);
  auto nl = replies.find('\n');
  ASSERT_NE(nl, std::string::npos) << replies;
  EXPECT_EQ(nlohmann::json::parse(replies.substr(0, nl))["error"], "HANDSHAKE_REQUIRED");
  // parse rejects trailing text, so this also checks that nothing follows the second reply.
  EXPECT_EQ(nlohmann::json::parse(replies.substr(nl + 1))["message"], "not started by Tamsel");
}

TEST(HostileStartTest, NonBlockingStdoutReadSlowlyGetsEveryReplyWhole) {
  std::string requests;
  const int count = 2000;
  for (int i = 0; i < count; ++i) requests += "{\"cmd\":\"identity\",\"id\":" + std::to_string(i) + "}\n";
  // The reply repeats this id and is thus far larger than the 4096-byte pipe set below. It cannot
  // go out in one write, so the helper has to continue after partial writes.
  const std::string bigId = "\"" + std::string(65000, 'i') + "\"";
  requests += "{\"cmd\":\"identity\",\"id\":" + bigId + "}\n";
  // If the helper dies early, the writer thread gets an error from write instead of a signal that
  // would end the whole test program.
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2], out[2];
  ASSERT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::fcntl(out[1], F_SETFL, O_NONBLOCK);  // the helper shares this open file
  ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  pid_t pid = start({binary("tamsel-cu-sim"), "serve"}, inPipe[0], out[1], -1);
  ::close(inPipe[0]);
  ::close(out[1]);
  // Writing needs its own thread: the requests come to well over 100 kB, and with a single thread
  // both sides could block, the test on a full input pipe and the helper on a full output pipe.
  std::thread writer([&] {
    size_t off = 0;
    while (off < requests.size()) {
      ssize_t n = ::write(inPipe[1], requests.data() + off, requests.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::close(inPipe[1]);
  });
  std::string replies;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    replies.append(buf, static_cast<size_t>(n));
    // Reads bring at most 512 bytes, so the remainder is small about once per 8192 bytes: at 8200
    // it is 8, and the reader pauses. That keeps the output pipe filling up.
    if (replies.size() % 8192 < sizeof buf) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  ::close(out[0]);
  EXPECT_EQ(waitFor(pid, std::chrono::seconds(120)), 0);
  std::vector<std::string> lines;
  // Each reply must end in a newline, the last one included; a missing one means the output was
  // cut off.
  for (size_t pos = 0; pos < replies.size();) {
    size_t nl = replies.find('\n', pos);
    ASSERT_NE(nl, std::string::npos) << "cut reply at " << pos;
    lines.push_back(replies.substr(pos, nl - pos));
    pos = nl + 1;
  }
  ASSERT_EQ(lines.size(), static_cast<size_t>(count + 1));
  // The id equals the position, so a lost, repeated or reordered reply fails here.
  for (int i = 0; i < count; ++i) ASSERT_EQ(nlohmann::json::parse(lines[i])["id"], i);
  EXPECT_EQ(nlohmann::json::parse(lines.back())["id"], std::string(65000, 'i'));
}

}  // namespace
}  // namespace tamsel::e2e
