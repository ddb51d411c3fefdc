// Parent pids, identities and start arguments from /proc.
#include "platform/linux/workspace/procfs_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The id of the pipe behind `fd`, or 0 when pipeOf finds none.
uint64_t parentPipeId(int fd) { return tamsel::pipeOf(fd).value_or(0); }

// A directory laid out like /proc for one process.
class FakeProc {
 public:
  // The pid keeps parallel test processes apart, and leftovers of an earlier run are removed
  // first. Two instances alive in one process would share the folder, so the tests make one at a
  // time.
  FakeProc() : root_(fs::temp_directory_path() / ("procfs-test-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "42");
  }
  ~FakeProc() { fs::remove_all(root_); }
  // The target needn't exist: a dangling link still gives its text, which is what these tests rely
  // on.
  void exe(const std::string& target) { fs::create_symlink(target, root_ / "42" / "exe"); }
  // `content` may hold zero bytes, which /proc uses as separators; they are written as they are.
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
    // Without a value no link is made, while the folder of process 42 still exists.
    std::optional<std::string> link;
    State state;
    std::optional<std::string> identifier;
  };
  // " (deleted)" is what the kernel appends to the link once the executable's file is gone. The
  // process then has a state of Invalid and no identifier, not the name with the suffix cut off.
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
    // No value means the file is missing, an empty string means it exists and is empty. For
    // environ the two differ: empty is a process without variables, missing makes the whole answer
    // fail.
    std::optional<std::string> cmdline, environ;
    std::optional<StartArguments> expected;
  };
  // The `s` suffix keeps the zero bytes inside the literals; a plain literal would end at the
  // first one.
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
    // The assertion above made both sides agree, so past this point `expected` has a value.
    if (!bytes) continue;
    // The bytes go through the parser the program itself declares, so producer and parser are
    // checked against each other.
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
    // execve wants arrays of mutable pointers ended by a null. They point into the by-value
    // parameters, which live until the image is replaced.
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

// Waiting after the kill reaps the child, so no zombie stays behind.
void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Waits until the child has replaced its image with `program` and its new
// arguments are in place (the kernel switches the executable link first).
void awaitExec(pid_t pid, const std::string& program) {
  std::string dir = "/proc/" + std::to_string(pid);
  // At most 5000 rounds of 2 ms, about ten seconds. It returns even if the exec never showed, and
  // the caller's own checks then fail.
  for (int i = 0; i < 5000; ++i) {
    std::error_code ec;
    // The error_code form makes an unreadable link compare unequal instead of throwing.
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
  // The name of the test binary itself. Renaming the build target breaks this check and the one on
  // the refusal text at the end.
  EXPECT_EQ(own.identifier, "tamsel_linux_unit_tests");

  // The first argument differs from the program's name, which shows that arguments come from the
  // command line and not from the executable link.
  pid_t child = spawn("/bin/sleep", {"sleeper", "30", "0"}, {"A=with space", "NODE_OPTIONS=--inspect"});
  // The kernel's link holds the resolved path, so the name to compare with has to be resolved too.
  awaitExec(child, fs::canonical("/bin/sleep").string());
  auto bytes = processes->startArgumentBytes(child);
  // Stopped before the assertions, so that a failing one leaves no child running.
  stop(child);
  ASSERT_TRUE(bytes);
  auto parsed = parseStartArguments(*bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->args, (std::vector<std::string>{"sleeper", "30", "0"}));
  EXPECT_EQ(parsed->env, (std::vector<std::string>{"A=with space", "NODE_OPTIONS=--inspect"}));
}

TEST(ProcfsProcessesTest, DeletedExecutableIsInvalid) {
  // A private copy, because the test deletes the file while it runs.
  fs::path copy = fs::temp_directory_path() / ("sleep-copy-" + std::to_string(::getpid()));
  fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
  pid_t child = spawn(copy.string(), {"sleep", "30"}, {});
  awaitExec(child, copy.string());
  // The process keeps running from the removed file, and its link now ends in " (deleted)".
  fs::remove(copy);
  // Asked while the child is alive; after the stop there would be no link to read.
  auto id = makeProcfsProcesses()->codeIdentity(child);
  stop(child);
  EXPECT_EQ(id.state, State::Invalid);
}

// A folder laid out like /proc for several processes: descriptors, their
// open modes, mappings and the user-id map.
class FakeProcTree {
 public:
  FakeProcTree() : root_(fs::temp_directory_path() / ("procfs-tree-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "self");
  }
  ~FakeProcTree() { fs::remove_all(root_); }
  /// Descriptor `fd` of `pid` names `target`; `flags` (octal text) goes to its fdinfo when given.
  void fd(platform::Pid pid, int fd, const std::string& target, const char* flags) {
    fs::path dir = root_ / std::to_string(pid);
    fs::create_directories(dir / "fd");
    fs::create_directories(dir / "fdinfo");
    fs::create_symlink(target, dir / "fd" / std::to_string(fd));
    // The two lowest bits of the flags are the access mode: 0 reads, 1 writes, 2 does both. So
    // 0100001 is a write end.
    if (flags) write(dir / "fdinfo" / std::to_string(fd), "pos:\t0\nflags:\t"s + flags + "\nmnt_id:\t15\n");
  }
  // Makes the missing parent folders and replaces an existing file.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  fs::path root() const { return root_; }
  std::unique_ptr<platform::Processes> processes(ExecutableRules rules = {}) {
    return makeProcfsProcesses(root_.string(), std::move(rules));
  }

 private:
  fs::path root_;
};

TEST(ProcfsProcessesTest, PipeHoldersFromDescriptorLinksAndOpenModes) {
  FakeProcTree proc;
  proc.fd(42, 0, "pipe:[77]", "0100001");  // the write end
  proc.fd(42, 9, "pipe:[77]", "0100000");  // and the read end
  proc.fd(43, 1, "pipe:[77]", "02");       // a FIFO opened both ways
  proc.fd(44, 5, "pipe:[78]", "01");       // another pipe
  proc.fd(45, 4, "pipe:[77]", nullptr);    // an end that cannot be told: both
  proc.fd(46, 3, "pipe:[77]", "0100000");
  proc.fd(::getpid(), 0, "pipe:[77]", "01");                     // the helper itself is never listed
  proc.write(proc.root() / "47" / "status", "Name:\thidden\n");  // descriptors unreadable
  // 42 has two descriptors on the pipe but must appear once, with both ends joined. 47 has no
  // descriptor folder and is passed over without spoiling the rest.
  auto holders = proc.processes()->pipeHolders(77);
  // Folder entries come in no fixed order, so the holders are sorted before comparing.
  std::sort(holders.begin(), holders.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  EXPECT_EQ(holders, (std::vector<platform::PipeHolder>{
                         {42, true, true}, {43, true, true}, {45, true, true}, {46, true, false}}));
  EXPECT_TRUE(proc.processes()->pipeHolders(79).empty());
}

TEST(ProcfsProcessesTest, LoadedCodeHoldsEveryMappedCodeFileToTheFileRule) {
  ExecutableRules rules;
  rules.requireTrustedFile = true;
  rules.exemptNames = {"tamsel-parent"};
  rules.installPaths = {"/opt/tamsel/"};  // for the executable, not its libraries
  // The rule looks at the file on disk, so this path has to be a real system file.
  const std::string trusted = "55d0-55d1 r-xp 00000000 08:01 123 /usr/bin/true\n";
  // Neither line counts as code from a file: the first is in a temporary folder but not
  // executable, the second is executable but has no file behind it.
  const std::string data =
      "7f00-7f01 r--p 00000000 08:01 9 /tmp/fonts.cache\n7f01-7f02 r-xp 00000000 00:00 0 [vdso]\n";
  FakeProcTree proc;
  // Lies below the temporary folder, so it fails the file rule whatever it contains.
  const std::string hook = (proc.root() / "libhook.so").string();
  proc.write(hook, "not really code");
  struct Case {
    const char* name;
    std::optional<std::string> maps;
    // Tells "nothing untrusted found" from "could not look": without maps, `untrusted` is empty as
    // well.
    bool readable;
    std::optional<std::string> untrusted;
  };
  const Case cases[] = {
      {"system code and data", trusted + data, true, std::nullopt},
      {"a library a user may write", trusted + "7f02-7f03 r-xp 00000000 08:01 7 " + hook + "\n", true, hook},
      {"a library gone from disk", trusted + "7f02-7f03 r-xp 00000000 08:01 7 /usr/lib/libold.so (deleted)\n",
       true, "/usr/lib/libold.so (deleted)"},
      {"code from memory", "7f02-7f03 r-xp 00000000 00:01 7 /memfd:jit (deleted)\n", true,
       "/memfd:jit (deleted)"},
      {"a writable file mapped without execution", "7f02-7f03 rw-p 00000000 08:01 7 " + hook + "\n", true,
       std::nullopt},
      {"no maps", std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's maps, or the last row would still find some.
    fs::remove_all(proc.root() / "42");
    if (c.maps) proc.write(proc.root() / "42" / "maps", *c.maps);
    platform::LoadedCode code = proc.processes(rules)->loadedCode(42);
    EXPECT_EQ(code.readable, c.readable);
    EXPECT_EQ(code.untrusted, c.untrusted);
  }
  // The test parent's own file is exempt as its executable is.
  fs::remove_all(proc.root() / "42");
  // This file is never created, so the file rule alone would refuse it and only the exemption can
  // let it pass. The exe link names the same path, which marks the mapping as the process's
  // executable.
  const std::string parent = (proc.root() / "build" / "tamsel-parent").string();
  proc.write(proc.root() / "42" / "maps", trusted + "5600-5601 r-xp 00000000 08:01 5 " + parent + "\n");
  fs::create_symlink(parent, proc.root() / "42" / "exe");
  EXPECT_EQ(proc.processes(rules)->loadedCode(42).untrusted, std::nullopt);
}

TEST(ProcfsProcessesTest, OnlyTheIdentityMapIsTheInitialUserNamespace) {
  // The columns are the first id inside, the first id outside and the count. Only one line mapping
  // 0 to 0 over 4294967295 ids qualifies; a second line, an empty file or a missing one doesn't.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"         0          0 4294967295\n", true},
      {"         0          0          1\n", false},  // unshare -r
      {"         0       1000          1\n", false},
      {"         0          0 4294967295\n      1000       1000          1\n", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& [map, initial] : cases) {
    SCOPED_TRACE(map.value_or("(none)"));
    FakeProcTree proc;
    if (map) proc.write(proc.root() / "self" / "uid_map", *map);
    EXPECT_EQ(proc.processes()->initialUserNamespace(), initial);
  }
}

TEST(ProcfsProcessesTest, RealPipeHoldersAndNamespace) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child inherits both ends and closes its read end, while this process closes its write end.
  // The child is then the sole writer, and this process, though it reads, isn't listed.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ::pause();
    ::_exit(0);
  }
  ::close(fds[1]);
  auto processes = makeProcfsProcesses();
  auto id = parentPipeId(fds[0]);
  std::vector<platform::PipeHolder> holders;
  // Up to 200 rounds of 10 ms, about two seconds.
  for (int i = 0; i < 200; ++i) {  // until the child has closed its read end
    holders = processes->pipeHolders(id);
    if (holders.size() == 1 && !holders[0].reads) break;
    usleep(10000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
  // Checked after the child is reaped and the pipe closed, so a failure leaves nothing behind.
  EXPECT_EQ(holders, (std::vector<platform::PipeHolder>{{child, false, true}}));
  // Holds only where the tests run with the full identity map; in a container that remaps user ids
  // it fails.
  EXPECT_TRUE(processes->initialUserNamespace());
  // The text is the executable's path followed by details in parentheses; only the path and the
  // opening parenthesis are fixed here.
  auto exe = processes->executableFile(::getpid());
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->starts_with(fs::read_symlink("/proc/self/exe").string() + " (")) << *exe;
}

TEST(ProcfsProcessesTest, ParentCheckNamesTheStartingProgram) {
  // The check runs in a child, so that this test program is its starting process.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Installed in the child only, so the test process keeps its own platform state.
    auto platform = std::make_unique<platform::Platform>();
    platform->processes = makeProcfsProcesses();
    platform::install(std::move(platform));
    // "accepted" stands for no refusal, so that outcome also arrives as readable text.
    std::string refusal = parentRefusal().value_or("accepted");
    (void)!::write(p[1], refusal.data(), refusal.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string got;
  char buf[256];
  // Reads to end of file, which comes only when every copy of the write end is closed: this
  // process's just above, the child's when it exits.
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(got, "started by tamsel_linux_unit_tests, not Tamsel");
}

}  // namespace
}  // namespace tamsel::linuxdesk
