// Parent pids, identities and start arguments from /proc.
#include "platform/linux/workspace/procfs_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "main/frame/parent_check.h"
#include "main/frame/start_arguments.h"
#include "platform/platform.h"

namespace tamsel::linuxdesk {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using State = platform::CodeIdentity::State;

// A directory laid out like /proc for one process.
class FakeProc {
 public:
  FakeProc() : root_(fs::temp_directory_path() / ("procfs-test-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "42");
  }
  ~FakeProc() { fs::remove_all(root_); }
  void exe(const std::string& target) { fs::create_symlink(target, root_ / "42" / "exe"); }
  void file(const std::string& name, const std::string& content) {
    std::ofstream(root_ / "42" / name, std::ios::binary) << content;
  }
  std::unique_ptr<platform::Processes> processes() { return makeProcfsProcesses(root_.string()); }

 private:
  fs::path root_;
};

TEST(ProcfsProcessesTest, CodeIdentityIsTheExecutableFileName) {
  struct Case {
    const char* name;
    std::optional<std::string> link;
    State state;
    std::optional<std::string> identifier;
  };
  const Case cases[] = {
      {"plain", "/opt/tamsel/tamsel-parent", State::Ok, "tamsel-parent"},
      {"deleted", "/opt/tamsel/tamsel-parent (deleted)", State::Invalid, std::nullopt},
      {"no link", std::nullopt, State::NotFound, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProc proc;
    if (c.link) proc.exe(*c.link);
    auto id = proc.processes()->codeIdentity(42);
    EXPECT_EQ(id.state, c.state);
    EXPECT_EQ(id.identifier, c.identifier);
  }
  EXPECT_EQ(makeProcfsProcesses()->codeIdentity(0).state, State::NotFound);
}

TEST(ProcfsProcessesTest, StartArgumentsComeFromCmdlineAndEnviron) {
  struct Case {
    const char* name;
    std::optional<std::string> cmdline, environ;
    std::optional<StartArguments> expected;
  };
  const Case cases[] = {
      {"both", "/bin/p\0--x\0"s, "A=1\0B=\0"s, StartArguments{{"/bin/p", "--x"}, {"A=1", "B="}}},
      {"rewritten cmdline without final zero", "renamed title"s, "A=1\0"s,
       StartArguments{{"renamed title"}, {"A=1"}}},
      {"empty environment", "/bin/p\0"s, ""s, StartArguments{{"/bin/p"}, {}}},
      {"no environ", "/bin/p\0"s, std::nullopt, std::nullopt},
      {"empty cmdline", ""s, "A=1\0"s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProc proc;
    proc.exe("/bin/p");
    if (c.cmdline) proc.file("cmdline", *c.cmdline);
    if (c.environ) proc.file("environ", *c.environ);
    auto bytes = proc.processes()->startArgumentBytes(42);
    ASSERT_EQ(bytes.has_value(), c.expected.has_value());
    if (!bytes) continue;
    auto parsed = parseStartArguments(*bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->args, c.expected->args);
    EXPECT_EQ(parsed->env, c.expected->env);
  }
}

// A child process running `program` with exactly this argument vector and environment.
pid_t spawn(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    for (auto& s : env) e.push_back(s.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    ::execve(program.c_str(), a.data(), e.data());
    ::_exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Waits until the child has replaced its image with `program` and its new
// arguments are in place (the kernel switches the executable link first).
void awaitExec(pid_t pid, const std::string& program) {
  std::string dir = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 5000; ++i) {
    std::error_code ec;
    bool switched = fs::read_symlink(dir + "/exe", ec) == program;
    std::ifstream cmdline(dir + "/cmdline");
    if (switched && cmdline.peek() != std::ifstream::traits_type::eof()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(ProcfsProcessesTest, RealProcesses) {
  auto processes = makeProcfsProcesses();
  EXPECT_EQ(processes->ownPid(), ::getpid());
  EXPECT_EQ(processes->parentPid(), ::getppid());
  EXPECT_FALSE(processes->hasResponsibilityLookup());
  auto own = processes->codeIdentity(::getpid());
  EXPECT_EQ(own.state, State::Ok);
  EXPECT_EQ(own.identifier, "tamsel_linux_unit_tests");

  pid_t child = spawn("/bin/sleep", {"sleeper", "30", "0"}, {"A=with space", "NODE_OPTIONS=--inspect"});
  awaitExec(child, fs::canonical("/bin/sleep").string());
  auto bytes = processes->startArgumentBytes(child);
  stop(child);
  ASSERT_TRUE(bytes);
  auto parsed = parseStartArguments(*bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->args, (std::vector<std::string>{"sleeper", "30", "0"}));
  EXPECT_EQ(parsed->env, (std::vector<std::string>{"A=with space", "NODE_OPTIONS=--inspect"}));
}

TEST(ProcfsProcessesTest, DeletedExecutableIsInvalid) {
  fs::path copy = fs::temp_directory_path() / ("sleep-copy-" + std::to_string(::getpid()));
  fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
  pid_t child = spawn(copy.string(), {"sleep", "30"}, {});
  awaitExec(child, copy.string());
  fs::remove(copy);
  auto id = makeProcfsProcesses()->codeIdentity(child);
  stop(child);
  EXPECT_EQ(id.state, State::Invalid);
}

TEST(ProcfsProcessesTest, ParentCheckNamesTheStartingProgram) {
  // The check runs in a child, so that this test program is its starting process.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  pid_t child = ::fork();
  if (child == 0) {
    auto platform = std::make_unique<platform::Platform>();
    platform->processes = makeProcfsProcesses();
    platform::install(std::move(platform));
    std::string refusal = parentRefusal().value_or("accepted");
    (void)!::write(p[1], refusal.data(), refusal.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(got, "started by tamsel_linux_unit_tests, not Tamsel");
}

}  // namespace
}  // namespace tamsel::linuxdesk
