#include "main/frame/reply_writer.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tamsel {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void writeReply(int fd, const Json& reply) {
  std::string line;
  try {
    line = reply.dump();
    line.push_back('\n');
  } catch (...) {
    writeAll(fd, ENCODE_FAILED_LINE);
    return;
  }
  writeAll(fd, line);
}

}  // namespace tamsel
