// A folder whose every ancestor only root may write, as a parent the helper
// accepts must sit in: tests that start the helper from such a parent use it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace tamsel::testsupport {

/// True when `path` and every folder above it are root's and writable by root alone.
inline bool writableByRootAlone(std::filesystem::path path) {
  for (path = std::filesystem::absolute(path);; path = path.parent_path()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) return false;
    if (path == path.root_path()) return true;
  }
}

/// `preferred` when it is such a folder (a build tree; a clone under /tmp is
/// not), else a fresh one under /run or /var/cache; "" when there is none.
inline std::string rootOnlyFolder(const std::string& preferred) {
  if (writableByRootAlone(preferred)) return preferred;
  for (const char* base : {"/run", "/var/cache"}) {
    if (!writableByRootAlone(base)) continue;
    std::string made = std::string(base) + "/tamsel-test-XXXXXX";
    if (::mkdtemp(made.data())) return made;
  }
  return "";
}

/// Removes a folder `rootOnlyFolder` made, not the preferred one it kept.
struct RootOnlyFolderRemoved {
  std::string folder, kept;
  ~RootOnlyFolderRemoved() {
    if (!folder.empty() && folder != kept) std::filesystem::remove_all(folder);
  }
};

}  // namespace tamsel::testsupport
