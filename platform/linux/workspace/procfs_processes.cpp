// The processes service from /proc: parent pids, code identity by executable, start arguments.
#include "platform/linux/workspace/procfs_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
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

// The numeric names in a folder (process ids, descriptor numbers).
std::vector<Pid> numericEntries(const std::string& path) {
  std::vector<Pid> out;
  DIR* d = ::opendir(path.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (*name < '0' || *name > '9') continue;
    char* end = nullptr;
    long v = std::strtol(name, &end, 10);
    if (*end == '\0' && v >= 0 && v <= INT32_MAX) out.push_back(static_cast<Pid>(v));
  }
  ::closedir(d);
  return out;
}

// The access mode (O_RDONLY, O_WRONLY, O_RDWR) of an open descriptor, from its fdinfo.
std::optional<int> openAccess(const std::string& fdinfo) {
  auto text = readWholeFile(fdinfo);
  if (!text) return std::nullopt;
  auto at = text->find("flags:");
  if (at == std::string::npos) return std::nullopt;
  unsigned long flags = std::strtoul(text->c_str() + at + 6, nullptr, 8);
  return static_cast<int>(flags & O_ACCMODE);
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

  std::optional<std::string> executableFile(Pid pid) override {
    if (pid <= 0) return std::nullopt;
    auto exe = readLink(dir(pid) + "/exe");
    struct stat st {};
    if (!exe || ::stat((dir(pid) + "/exe").c_str(), &st) != 0) return std::nullopt;
    return *exe + " (" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ")";
  }

  std::vector<platform::PipeHolder> pipeHolders(uint64_t pipeId) override {
    std::vector<platform::PipeHolder> holders;
    const std::string wanted = "pipe:[" + std::to_string(pipeId) + "]";
    const Pid own = ownPid();
    for (Pid pid : numericEntries(root_)) {
      if (pid == own) continue;
      platform::PipeHolder h{pid, false, false};
      for (Pid fd : numericEntries(dir(pid) + "/fd")) {
        auto target = readLink(dir(pid) + "/fd/" + std::to_string(fd));
        if (!target || *target != wanted) continue;
        // Which end: the open mode in fdinfo; unreadable counts as both.
        int access = openAccess(dir(pid) + "/fdinfo/" + std::to_string(fd)).value_or(O_RDWR);
        h.reads = h.reads || access != O_WRONLY;
        h.writes = h.writes || access != O_RDONLY;
      }
      if (h.reads || h.writes) holders.push_back(h);
    }
    return holders;
  }

  platform::LoadedCode loadedCode(Pid pid) override {
    platform::LoadedCode code;
    auto maps = pid > 0 ? readWholeFile(dir(pid) + "/maps") : std::nullopt;
    if (!maps) return code;
    code.readable = true;
    if (!rules_.requireTrustedFile) return code;
    // The test parent's own file is exempt as its executable is.
    std::optional<std::string> exemptFile;
    if (auto exe = readLink(dir(pid) + "/exe")) {
      auto slash = exe->rfind('/');
      if (rules_.exemptNames.count(slash == std::string::npos ? *exe : exe->substr(slash + 1)))
        exemptFile = exe;
    }
    ExecutableRules anywhere = rules_;
    anywhere.installPaths.clear();  // libraries live wherever the administrator put them
    std::istringstream lines(*maps);
    std::string line;
    while (std::getline(lines, line)) {
      // address perms offset device inode path
      std::istringstream fields(line);
      std::string address, perms, offset, device, inode, path;
      fields >> address >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      if (perms.size() < 3 || perms[2] != 'x' || path.empty() || path.front() != '/') continue;
      if (path == exemptFile) continue;
      if (path.ends_with(DELETED_SUFFIX) || !executableTrusted(path, anywhere)) {
        code.untrusted = path;
        return code;
      }
    }
    return code;
  }

  bool initialUserNamespace() override {
    // The initial namespace maps every id to itself: one line "0 0 4294967295".
    auto map = readWholeFile(root_ + "/self/uid_map");
    if (!map) return false;
    std::istringstream in(*map);
    std::string inside, outside, count, more;
    in >> inside >> outside >> count;
    return inside == "0" && outside == "0" && count == "4294967295" && !(in >> more);
  }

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
