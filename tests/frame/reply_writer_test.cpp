/*
 * Checks how a reply becomes one line of text and how that text reaches a descriptor. The
 * encodeReply cases compare exact bytes, while two pipe tests run writeAll against a non-blocking
 * pipe, once with a slow reader and once with the read end closed.
 */
#include "main/frame/reply_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

namespace tamsel {
namespace {

TEST(ReplyWriterTest, RawIdTakesThePlaceOfTheParsedOne) {
  struct Case {
    Json reply;
    std::string idText;
    std::string line;
  };
  // An empty id text leaves the parsed id alone, and a reply without an id gets none even when a
  // text such as "7" is given. Text that is not valid UTF-8 yields the fixed line.
  const Case cases[] = {
      {{{"id", 1.8446744073709552e19}, {"ok", true}, {"error", "E"}},
       "18446744073709551616",
       "{\"error\":\"E\",\"id\":18446744073709551616,\"ok\":true}\n"},
      {{{"id", nullptr}}, "null", "{\"id\":null}\n"},
      {{{"id", 1}, {"ok", true}}, "", "{\"id\":1,\"ok\":true}\n"},
      {{{"ok", false}, {"error", "BAD_REQUEST"}}, "7", "{\"error\":\"BAD_REQUEST\",\"ok\":false}\n"},
      {{{"id", 1}, {"text", "caf\xc3"}}, "1", std::string(ENCODE_FAILED_LINE)},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeReply(c.reply, c.idText), c.line) << c.line;
}

TEST(ReplyWriterTest, FullNonBlockingDescriptorWaitsForTheReader) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  ::fcntl(p[1], F_SETPIPE_SZ, 4096);
  const std::string big(256 * 1024, 'x');
  std::string got;
  std::thread reader([&] {
    // Slow: small reads with pauses, so the writer meets a full pipe often.
    char buf[1000];
    for (;;) {
      ssize_t n = ::read(p[0], buf, sizeof buf);
      if (n == 0) break;
      // The read end is non-blocking too, so an empty pipe gives -1; only 0 means the write end
      // was closed.
      if (n < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      got.append(buf, static_cast<size_t>(n));
    }
  });
  bool ok = true;
  // The call stands left of && so that every round still writes after a failure.
  for (int i = 0; i < 20; ++i) ok = writeAll(p[1], big) && ok;
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_TRUE(ok);
  EXPECT_EQ(got.size(), big.size() * 20);
}

TEST(ReplyWriterTest, GoneReaderIsReported) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  ::close(p[0]);
  // With the default action, SIGPIPE would end the test process before writeAll could return
  // false.
  auto saved = std::signal(SIGPIPE, SIG_IGN);  // as the helper runs
  EXPECT_FALSE(writeAll(p[1], "x\n"));
  std::signal(SIGPIPE, saved);
  ::close(p[1]);
}

}  // namespace
}  // namespace tamsel
