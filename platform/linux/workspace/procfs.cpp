// Processes read from /proc: executable, command name, liveness; executables found on PATH.
#include "platform/linux/workspace/procfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tamsel::linuxdesk {
namespace {
std::string procPath(platform::Pid pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}
}  // namespace

std::optional<std::string> executablePath(platform::Pid pid) {
  if (pid <= 0) return std::nullopt;
  std::string buf(4096, '\0');
  ssize_t n = readlink(procPath(pid, "exe").c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  // A replaced binary reads as "/path (deleted)"; the path is still the name.
  const std::string deleted = " (deleted)";
  if (buf.size() > deleted.size() && buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0)
    buf.resize(buf.size() - deleted.size());
  return buf;
}

std::optional<std::string> commandName(platform::Pid pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in(procPath(pid, "comm"));
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

bool processRunning(platform::Pid pid) {
  if (pid <= 0) return false;
  std::ifstream in(procPath(pid, "stat"));
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  // The state follows the parenthesised command name, which may hold blanks.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> findExecutable(const std::string& name, const std::string& searchPath) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  std::stringstream dirs(searchPath);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> findExecutableOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  return findExecutable(name, path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace tamsel::linuxdesk
