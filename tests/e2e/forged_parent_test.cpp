// Forged parents against the real helper: a process that keeps the helper's
// pipes and then turns into a genuine parent, a genuine parent with code
// preloaded, and a user namespace. Run as nobody where this test may.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uid_t kNobody = 65534;
const std::string kSecret(48, 's');

bool writeAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

std::string exeOf(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// Polls until `pid` runs `path` (or a few seconds have passed).
void awaitExe(pid_t pid, const std::string& path) {
  for (int i = 0; i < 500 && exeOf(pid) != path; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void becomeNobody() {
  if (::geteuid() != 0) return;
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
}

enum class Forgery {
  /// The helper starts only once the forger has become the genuine parent;
  /// a child of the forger keeps the pipes and speaks.
  ChildKeepsThePipes,
  /// The forger is the parent at the start and becomes the genuine one
  /// before the hello.
  ExecBeforeTheHello,
};

// Runs the forgery in a child of this test (so the forger is no test
// program for the check to name) and returns the helper's answer to hello.
json forge(Forgery how) {
  const std::string genuine = binary("tamsel-parent");
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return nullptr;
  pid_t forger = ::fork();
  if (forger == 0) {
    ::setpgid(0, 0);  // so that everything it starts ends with it
    becomeNobody();
    int in[2], out[2], sec[2], start[2], execNow[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(sec) || ::pipe2(start, O_CLOEXEC) || ::pipe2(execNow, O_CLOEXEC))
      ::_exit(125);
    const pid_t self = ::getpid();
    pid_t helper = ::fork();
    if (helper == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(sec[0], 3);
      for (int fd : {in[0], in[1], out[0], out[1], sec[0], sec[1]})
        if (fd > 3) ::close(fd);
      if (how == Forgery::ChildKeepsThePipes) readLine(start[0]);
      std::string cu = binary("tamsel-cu");
      ::execl(cu.c_str(), cu.c_str(), "serve", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pid_t speaker = ::fork();
    if (speaker == 0) {
      ::close(in[0]);
      ::close(out[1]);
      ::close(sec[0]);
      std::string reply;
      if (how == Forgery::ChildKeepsThePipes) {
        awaitExe(self, genuine);
        writeAll(start[1], "\n");
        writeAll(sec[1], kSecret + "\n");
      } else {
        writeAll(sec[1], kSecret + "\n");
        // Answered only once the helper has recorded its start.
        writeAll(in[1], "{\"cmd\":\"identity\",\"id\":1}\n");
        readLine(out[0]);
        writeAll(execNow[1], "\n");
        awaitExe(self, genuine);
      }
      ::close(sec[1]);
      writeAll(in[1], "{\"cmd\":\"hello\",\"id\":0,\"secret\":\"" + kSecret + "\"}\n");
      reply = readLine(out[0]);
      writeAll(report[1], reply + "\n");
      ::_exit(0);
    }
    // The forger lets go of the pipes (the child has them) and turns into
    // the genuine parent, which then waits on a helper of its own.
    ::close(in[1]);
    ::close(out[0]);
    ::close(sec[1]);
    if (how == Forgery::ExecBeforeTheHello) readLine(execNow[0]);
    ::execl(genuine.c_str(), genuine.c_str(), "--quiet", "/bin/sleep", "20", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(report[1]);
  std::string line = readLine(report[0]);
  ::close(report[0]);
  ::kill(-forger, SIGKILL);
  ::waitpid(forger, nullptr, 0);
  return line.empty() ? json(nullptr) : json::parse(line, nullptr, false);
}

TEST(ForgedParentTest, APipeHolderOrAChangedProgramIsRefused) {
  struct Case {
    const char* name;
    Forgery how;
    std::string message;
  };
  const Case cases[] = {
      {"a child keeps the pipes", Forgery::ChildKeepsThePipes, "another process holds the helper's pipes"},
      {"exec before the hello", Forgery::ExecBeforeTheHello,
       "the starting process runs another program than at the start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json reply = forge(c.how);
    EXPECT_EQ(reply, json({{"id", 0}, {"ok", false}, {"error", "HANDSHAKE_FAILED"}, {"message", c.message}}));
  }
}

ProcessResult startedBy(std::vector<std::string> argv, std::vector<std::string> env = {}) {
  for (const char* tail : {"--quiet", "HELPER", "serve"}) argv.push_back(tail);
  argv[argv.size() - 2] = binary("tamsel-cu");
  return runProcess({argv, std::move(env), ""});
}

TEST(ForgedParentTest, AGenuineParentWithPreloadedCodeIsRefused) {
  fs::path dir = fs::temp_directory_path() / ("tamsel-preload-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A harmless library, but in a folder anyone may write to.
  fs::copy_file("/lib/x86_64-linux-gnu/libm.so.6", dir / "libm-copy.so",
                fs::copy_options::overwrite_existing);
  // A sanitizer build's runtime would refuse to come second.
  ProcessResult r = startedBy({binary("tamsel-parent")}, {"LD_PRELOAD=" + (dir / "libm-copy.so").string(),
                                                          "ASAN_OPTIONS=verify_asan_link_order=0"});
  fs::remove_all(dir);
  EXPECT_EQ(r.status, 77);
  ASSERT_EQ(r.lines().size(), 1u) << r.err;
  EXPECT_EQ(r.reply(0)["message"], "the starting process loads extra code (LD_PRELOAD)");
}

TEST(ForgedParentTest, AUserNamespaceIsRefused) {
  if (runProcess({{"/usr/bin/unshare", "-Ur", "/bin/true"}}).status != 0)
    GTEST_SKIP() << "no user namespace can be made here";
  // Inside, the namespace's root owns what the real root owns: the file rule alone would pass.
  ProcessResult r = startedBy({"/usr/bin/unshare", "-Ur", binary("tamsel-parent")});
  EXPECT_EQ(r.status, 77);
  ASSERT_EQ(r.lines().size(), 1u) << r.err;
  EXPECT_EQ(r.reply(0)["message"], "the helper runs in a user namespace");
}

}  // namespace
}  // namespace tamsel::e2e
