// Which executables may stand for a trusted parent: files no unprivileged user can have placed or changed.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tamsel::linuxdesk {

/// Which executables may stand for a trusted parent. On Linux a process's
/// only identity is its executable file, so the file must be one that no
/// unprivileged user can have placed or changed.
struct ExecutableRules {
  /// Off: every readable executable passes (unit tests of the name rule).
  bool requireTrustedFile = false;
  /// File names exempt from the file rule: a test build's own test parent.
  std::set<std::string> exemptNames;
  /// Where accepted executables are installed: a file path, or a folder
  /// ending in "/" that holds them. Empty: anywhere.
  std::vector<std::string> installPaths;
};

/// What the check needs to know about one path (lstat-like, no following).
struct PathFacts {
  bool exists = false;
  bool regularFile = false;
  bool directory = false;
  bool symlink = false;
  unsigned uid = 0;
  unsigned mode = 0;  ///< permission bits
};
using PathFactsReader = std::function<PathFacts(const std::string& path)>;

/// The real file system's facts.
PathFacts readPathFacts(const std::string& path);

/// Whether the executable at absolute `path` passes `rules`: owned by root,
/// not writable by group or others, every folder up to "/" owned by root and
/// not writable by group or others (so also no world-writable folder), no
/// symbolic link on the way, and at one of the install paths when named.
bool executableTrusted(const std::string& path, const ExecutableRules& rules,
                       const PathFactsReader& facts = readPathFacts);

}  // namespace tamsel::linuxdesk
