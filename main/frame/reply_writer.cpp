#include "main/frame/reply_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tamsel {
namespace {

// Waits until a full descriptor takes bytes again; false when it never will.
bool waitWritable(int fd) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (p.revents & POLLOUT) return true;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A slow reader, not a gone one: the rest of the line must follow.
      if (!waitWritable(fd)) return false;
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string encodeReply(Json reply, std::string_view idText) {
  try {
    std::string line;
    if (idText.empty() || !reply.is_object() || !reply.contains("id")) {
      line = reply.dump();
    } else {
      // Member by member, as the whole object would be written, keys in order.
      line.push_back('{');
      for (auto it = reply.begin(); it != reply.end(); ++it) {
        if (line.size() > 1) line.push_back(',');
        line.append(Json(it.key()).dump()).push_back(':');
        if (it.key() == "id") {
          line.append(idText);
        } else {
          line.append(it.value().dump());
        }
      }
      line.push_back('}');
    }
    line.push_back('\n');
    return line;
  } catch (...) {
    return std::string(ENCODE_FAILED_LINE);
  }
}

void writeReply(int fd, Json reply, std::string_view idText) {
  writeAll(fd, encodeReply(std::move(reply), idText));
}

}  // namespace tamsel
