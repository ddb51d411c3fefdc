/*
 * Splits a path at its slashes in one pass, with the output vector as a stack that ".." pops:
 * "/a/./b//../c" gives "a", "c".
 */
#include "platform/paths.h"

namespace tamsel::platform {

std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(i, slash - i);
    if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!part.empty() && part != ".") {
      out.push_back(part);
    }
    i = slash + 1;
  }
  return out;
}

}  // namespace tamsel::platform
