// The processes service from /proc: parent pids, code identity by executable, start arguments.
#include "platform/linux/workspace/procfs_processes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace tamsel::linuxdesk {
namespace {

using platform::CodeIdentity;
using platform::Pid;

constexpr std::string_view DELETED_SUFFIX = " (deleted)";

std::optional<std::string> readLink(const std::string& path) {
  std::string target(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  return target;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

size_t countStrings(std::string_view zeroSeparated) {
  size_t count = 0;
  for (char c : zeroSeparated) count += c == '\0';
  return count;
}

class ProcfsProcesses : public platform::Processes {
 public:
  ProcfsProcesses(std::string root, ExecutableRules rules)
      : root_(std::move(root)), rules_(std::move(rules)) {}

  Pid ownPid() override { return ::getpid(); }
  Pid parentPid() override { return ::getppid(); }

  CodeIdentity codeIdentity(Pid pid) override {
    CodeIdentity id;
    if (pid <= 0) return id;
    auto exe = readLink(dir(pid) + "/exe");
    if (!exe || exe->empty()) return id;
    if (exe->ends_with(DELETED_SUFFIX)) {
      id.state = CodeIdentity::State::Invalid;
      return id;
    }
    auto slash = exe->rfind('/');
    std::string name = slash == std::string::npos ? *exe : exe->substr(slash + 1);
    if (rules_.requireTrustedFile && !rules_.exemptNames.count(name) &&
        (!sameFile(dir(pid) + "/exe", *exe) || !executableTrusted(*exe, rules_))) {
      id.state = CodeIdentity::State::Invalid;
      return id;
    }
    id.state = CodeIdentity::State::Ok;
    id.identifier = name;
    return id;
  }

  std::optional<std::vector<uint8_t>> startArgumentBytes(Pid pid) override {
    if (pid <= 0) return std::nullopt;
    auto cmdline = readWholeFile(dir(pid) + "/cmdline");
    auto environ = readWholeFile(dir(pid) + "/environ");
    // A process without arguments is a kernel thread or a zombie: nothing to read.
    if (!cmdline || !environ || cmdline->empty()) return std::nullopt;
    if (cmdline->back() != '\0') cmdline->push_back('\0');  // rewritten in place by the process
    std::string path = readLink(dir(pid) + "/exe").value_or(std::string(cmdline->c_str()));
    int32_t argc = static_cast<int32_t>(countStrings(*cmdline));
    std::vector<uint8_t> bytes(sizeof argc);
    std::memcpy(bytes.data(), &argc, sizeof argc);
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.insert(bytes.end(), 2, 0);  // the path's zero byte and one of padding
    bytes.insert(bytes.end(), cmdline->begin(), cmdline->end());
    bytes.insert(bytes.end(), environ->begin(), environ->end());
    return bytes;
  }

  bool hasResponsibilityLookup() override { return false; }
  Pid responsiblePid(Pid pid) override { return pid; }

 private:
  std::string dir(Pid pid) const { return root_ + "/" + std::to_string(pid); }

  // Whether the path still names the file the process runs.
  static bool sameFile(const std::string& running, const std::string& path) {
    struct stat a {
    }, b{};
    return ::stat(running.c_str(), &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }

  std::string root_;
  ExecutableRules rules_;
};

}  // namespace

std::unique_ptr<platform::Processes> makeProcfsProcesses(std::string procRoot, ExecutableRules rules) {
  return std::make_unique<ProcfsProcesses>(std::move(procRoot), std::move(rules));
}

}  // namespace tamsel::linuxdesk
