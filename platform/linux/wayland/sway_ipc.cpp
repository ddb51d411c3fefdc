// sway's IPC socket: one request, one reply, over a connection per call.
#include "platform/linux/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tamsel::linuxdesk {
namespace {

// Sends one framed message over a fresh Unix socket and reads one framed reply. A frame is these
// six bytes, a 4-byte payload length and a 4-byte type in the host's byte order, then the payload.
// One deadline, set when the request starts, covers the waits of both directions, so many short
// reads cannot add up to more than the timeout.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 + 8 = 14 bytes: the length sits at offset 6, the type at 10, the payload at 14.
constexpr size_t kHeader = sizeof(kMagic) + 8;

// Closes the socket on each early return; a copy would close it twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

using Clock = std::chrono::steady_clock;

// Rounds down, so less than a millisecond left counts as expired.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  int left = remainingMs(deadline);
  // A hang-up or error without the wanted event is a failure, as is a poll cut short by a signal.
  return left > 0 && ::poll(&p, 1, left) == 1 && (p.revents & events);
}

bool writeAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!waitFor(fd, POLLOUT, deadline)) return false;
    // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!waitFor(fd, POLLIN, deadline)) return false;
    ssize_t n = ::recv(fd, data, size, 0);
    // Zero means the peer closed before the full size arrived. An empty payload never gets here,
    // since size 0 skips the loop.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string swaySocketPath() {
  const char* v = std::getenv("SWAYSOCK");
  return v ? v : "";
}

std::optional<std::string> swayRequest(const std::string& socketPath, SwayMessage type,
                                       const std::string& payload, int timeoutMs) {
  sockaddr_un addr{};
  // The path must be shorter than sun_path so that the zeroed struct still ends it with a null
  // byte.
  if (socketPath.empty() || socketPath.size() >= sizeof(addr.sun_path)) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (s.fd < 0) return std::nullopt;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
  // A local socket connects at once or not at all.
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return std::nullopt;

  std::vector<char> out(kHeader + payload.size());
  std::memcpy(out.data(), kMagic, sizeof(kMagic));
  const uint32_t length = static_cast<uint32_t>(payload.size()), code = static_cast<uint32_t>(type);
  std::memcpy(out.data() + 6, &length, 4);
  std::memcpy(out.data() + 10, &code, 4);
  std::memcpy(out.data() + kHeader, payload.data(), payload.size());
  if (!writeAll(s.fd, out.data(), out.size(), deadline)) return std::nullopt;

  char header[kHeader];
  if (!readAll(s.fd, header, kHeader, deadline) || std::memcmp(header, kMagic, sizeof(kMagic)) != 0) {
    return std::nullopt;
  }
  uint32_t replyLength = 0, replyType = 0;
  std::memcpy(&replyLength, header + 6, 4);
  std::memcpy(&replyType, header + 10, 4);
  // The length comes from the peer, so it is capped at 64 MiB before memory is allocated for it.
  if (replyType != code || replyLength > (64u << 20)) return std::nullopt;
  std::string reply(replyLength, '\0');
  if (!readAll(s.fd, reply.data(), replyLength, deadline)) return std::nullopt;
  return reply;
}

}  // namespace tamsel::linuxdesk
