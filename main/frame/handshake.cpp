#include "main/frame/handshake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "main/ax/unicode_text.h"

namespace tamsel {

std::optional<std::string> handshakeSecret(int fd) {
  if (::fcntl(fd, F_GETFD) == -1) return std::nullopt;
  std::string bytes;
  // Byte by byte, so nothing after the secret line is taken from the descriptor.
  while (bytes.size() < SECRET_MAX_BYTES) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || c == '\n') break;
    bytes.push_back(c);
  }
  ::close(fd);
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
