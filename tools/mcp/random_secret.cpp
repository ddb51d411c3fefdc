// A fresh handshake secret for each helper the server starts.
#include "tools/mcp/random_secret.h"

#include <sys/random.h>

#include <cerrno>

namespace tamsel::mcp {

// Gathers 32 bytes from getrandom(), going on after short reads and interrupts, and writes each as
// two lowercase digits, high half first, so 0x3F becomes "3f".
std::optional<std::string> freshSecret() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // A partly filled buffer is not turned into a secret.
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 15]);
  }
  return out;
}

}  // namespace tamsel::mcp
