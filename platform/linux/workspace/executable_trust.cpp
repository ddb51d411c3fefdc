// Which executables may stand for a trusted parent: files no unprivileged user can have placed or changed.
#include "platform/linux/workspace/executable_trust.h"

#include <sys/stat.h>

namespace tamsel::linuxdesk {
namespace {

constexpr unsigned WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;

bool safeFromUsers(const PathFacts& f) {
  return f.exists && f.uid == 0 && (f.mode & WRITABLE_BY_OTHERS) == 0;
}

bool atInstallPath(const std::string& path, const std::vector<std::string>& installPaths) {
  if (installPaths.empty()) return true;
  for (const std::string& p : installPaths) {
    if (p.empty()) continue;
    if (p.back() == '/' ? path.starts_with(p) && path.find('/', p.size()) == std::string::npos : path == p)
      return true;
  }
  return false;
}

}  // namespace

PathFacts readPathFacts(const std::string& path) {
  PathFacts f;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.regularFile = S_ISREG(st.st_mode);
  f.directory = S_ISDIR(st.st_mode);
  f.symlink = S_ISLNK(st.st_mode);
  f.uid = st.st_uid;
  f.mode = st.st_mode & 07777;
  return f;
}

bool executableTrusted(const std::string& path, const ExecutableRules& rules, const PathFactsReader& facts) {
  if (!rules.requireTrustedFile) return true;
  if (path.empty() || path.front() != '/' || path.find("/../") != std::string::npos ||
      path.find("/./") != std::string::npos)
    return false;
  if (!atInstallPath(path, rules.installPaths)) return false;
  PathFacts file = facts(path);
  if (!file.regularFile || !safeFromUsers(file)) return false;
  // Every folder on the way: a user who may write one may swap what it holds.
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    PathFacts dir = facts(path.substr(0, slash));
    if (!dir.directory || dir.symlink || !safeFromUsers(dir)) return false;
  }
  PathFacts root = facts("/");
  return root.directory && safeFromUsers(root);
}

}  // namespace tamsel::linuxdesk
