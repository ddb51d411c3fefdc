// A private folder for the PNG files the helper writes for capture results.
#include "tools/mcp/capture_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tamsel::mcp {

// Makes one temporary folder when the first path is asked for, hands out numbered file names in
// it, and deletes it with its contents on destruction. Reading a file back does not depend on the
// folder, so read() also serves paths chosen by the caller.
CaptureFolder::~CaptureFolder() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::optional<std::string> CaptureFolder::nextPath() {
  if (folder_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/tamsel-mcp-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable copy ending in a null
    // byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return std::nullopt;  // mkdtemp makes it 0700
    folder_ = buf.data();
  }
  return folder_ + "/capture-" + std::to_string(++counter_) + ".png";
}

std::optional<std::string> CaptureFolder::read(const std::string& path, bool remove) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  in.close();
  std::error_code ignored;
  // A failed removal is ignored, since the content is already in memory.
  if (remove) std::filesystem::remove(path, ignored);
  return bytes.str();
}

}  // namespace tamsel::mcp
