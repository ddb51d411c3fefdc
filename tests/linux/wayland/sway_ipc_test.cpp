// sway's IPC against a socket of the test's own: answers read whole, and a compositor
// that answers wrongly or not at all costs a bounded wait, never a hang.
#include "platform/linux/wayland/sway_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace tamsel::linuxdesk {
namespace {

// Lays a message out as six bytes of magic, the payload length and the type as four bytes each in
// host byte order, then the payload. The header is 14 bytes, so frame(4, "{}") is 16.
std::string frame(uint32_t type, const std::string& payload, const char* magic = "i3-ipc") {
  // Takes exactly six bytes, so `magic` must be at least that long.
  std::string out(magic, 6);
  uint32_t len = static_cast<uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&len), 4);
  out.append(reinterpret_cast<const char*>(&type), 4);
  return out + payload;
}

// A compositor stand-in: accepts one connection, reads the request, then does `answer`.
class FakeCompositor {
 public:
  explicit FakeCompositor(std::function<void(int fd, const std::string& request)> answer) {
    // The pid keeps test processes apart and the counter keeps instances within one process apart.
    path_ = ::testing::TempDir() + "sway-ipc-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    ::unlink(path_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Listening starts before the constructor returns, so a client can connect at once, even if
    // the thread hasn't reached accept yet.
    EXPECT_EQ(::listen(listener_, 1), 0);
    thread_ = std::thread([this, answer] {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char buf[4096];
      // One read is enough here because the tests send requests with an empty payload.
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      answer(fd, std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
      ::close(fd);
    });
  }
  // The shutdown comes first to wake a thread still blocked in accept; without it the join would
  // wait forever when no client came. The join also waits for a running `answer` to finish.
  ~FakeCompositor() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
  int listener_ = -1;
  std::thread thread_;
};

TEST(SwayIpc, TheReplyIsReadWholeAndTheRequestFramed) {
  std::string seen;
  const std::string big(200000, 'x');  // longer than one read
  {
    FakeCompositor c([&](int fd, const std::string& request) {
      seen = request;
      std::string reply = frame(4, big);
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    });
    auto reply = swayRequest(c.path(), SwayMessage::GetTree, "");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, big);
  }
  // `seen` is written on the compositor's thread. Leaving the scope above joined that thread, so
  // reading it here is no race.
  EXPECT_EQ(seen, frame(4, ""));
}

TEST(SwayIpc, WrongOrMissingAnswersGiveNothingInTime) {
  struct Case {
    const char* what;
    std::function<void(int)> answer;
  } cases[] = {
      {"silence", [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(600)); }},
      {"another magic", [](int fd) { auto r = frame(4, "{}", "i4-ipc"); ::send(fd, r.data(), r.size(), MSG_NOSIGNAL); }},
      {"another type", [](int fd) { auto r = frame(0, "{}"); ::send(fd, r.data(), r.size(), MSG_NOSIGNAL); }},
      {"cut short", [](int fd) { auto r = frame(4, "{\"a\":1}").substr(0, 16); ::send(fd, r.data(), r.size(), MSG_NOSIGNAL); }},
      {"closed at once", [](int) {}},
  };
  // "cut short" sends 16 of 21 bytes: the header promises seven bytes of payload and two arrive.
  for (const auto& c : cases) {
    FakeCompositor fake([&](int fd, const std::string&) { c.answer(fd); });
    const auto start = std::chrono::steady_clock::now();
    // The 300 ms limit is shorter than the 600 ms of silence, so that row ends by timeout and not
    // by the socket closing.
    EXPECT_FALSE(swayRequest(fake.path(), SwayMessage::GetTree, "", 300)) << c.what;
    // Measured before `fake` is destroyed, so the wait for its sleeping thread isn't counted.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << c.what;
  }
  EXPECT_FALSE(swayRequest(::testing::TempDir() + "no-such-socket", SwayMessage::GetTree, "")) << "no compositor";
  EXPECT_FALSE(swayRequest("", SwayMessage::GetTree, ""));
}

}  // namespace
}  // namespace tamsel::linuxdesk
