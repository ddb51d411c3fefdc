#include "main/frame/handshake.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "main/ax/unicode_text.h"

namespace tamsel {

namespace {

// Waits until `fd` has a byte (or its end) before `deadline`.
bool readableBefore(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

std::optional<std::string> handshakeSecret(int fd, std::chrono::milliseconds limit) {
  if (::fcntl(fd, F_GETFD) == -1) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string bytes;
  bool complete = false;
  // Byte by byte, so nothing after the secret line is taken from the descriptor.
  while (bytes.size() < SECRET_MAX_BYTES) {
    if (!readableBefore(fd, deadline)) break;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n != 1 || c == '\n') {
      complete = true;
      break;
    }
    bytes.push_back(c);
  }
  complete = complete || bytes.size() >= SECRET_MAX_BYTES;
  ::close(fd);
  if (!complete) return std::nullopt;
  std::string secret = text::trim(text::sanitizeUtf8(bytes));
  if (text::length(secret) < SECRET_MIN_CHARACTERS) return std::nullopt;
  return secret;
}

bool sameSecret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i]);
  }
  // Read through a volatile so the loop above cannot be cut short.
  volatile unsigned char result = diff;
  return result == 0;
}

}  // namespace tamsel
