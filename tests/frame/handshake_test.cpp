/*
 * Checks how the secret is read from descriptor 3 and how two secrets are compared. Descriptor3
 * swaps a pipe onto that descriptor for the length of a test, handshakeSecret reads it, and the
 * destructor puts back what was there. Because the descriptor belongs to the whole process, a
 * Descriptor3 must be made before the test touches it.
 */
#include "main/frame/handshake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "main/frame/reply_writer.h"

namespace tamsel {
namespace {

// Puts a pipe holding `content` on descriptor 3 (or leaves 3 closed) for the
// test and restores whatever descriptor 3 was afterwards.
class Descriptor3 {
 public:
  // The copy gets number 10 or higher, clear of descriptor 3. If 3 was not open, saved_ is -1 and
  // the destructor just closes it.
  Descriptor3() { saved_ = ::fcntl(SECRET_FD, F_DUPFD_CLOEXEC, 10); }
  ~Descriptor3() {
    if (saved_ >= 0) {
      ::dup2(saved_, SECRET_FD);
      ::close(saved_);
    } else {
      ::close(SECRET_FD);
    }
  }
  // Closes the writer, so a reader meets the end of data after the content. Nothing reads while it
  // writes, so the content has to fit in the pipe's buffer.
  void holding(const std::string& content) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_TRUE(writeAll(p[1], content));
    ::close(p[1]);
    // With descriptor 3 free, the pipe itself can land there; closing p[0] would then throw away
    // the very end the test needs.
    if (p[0] != SECRET_FD) {
      ::dup2(p[0], SECRET_FD);
      ::close(p[0]);
    }
  }
  void closed() { ::close(SECRET_FD); }
  // A pipe holding `content` whose writer stays open; returns the writer.
  int holdingOpen(const std::string& content) {
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    EXPECT_TRUE(writeAll(p[1], content));
    if (p[0] != SECRET_FD) {
      ::dup2(p[0], SECRET_FD);
      ::close(p[0]);
    }
    // The caller has to close this end; while it is open, a reader sees no end of data.
    return p[1];
  }
  static bool isOpen() { return ::fcntl(SECRET_FD, F_GETFD) != -1; }

 private:
  int saved_;
};

TEST(HandshakeSecretTest, ReadsOneTrimmedLineFromDescriptor3) {
  const std::string s32(32, 'k');
  const std::string s600(600, 'z');
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> expected;
  };
  // The limits show in pairs: 32 characters are accepted and 31 are not, with surrounding blanks
  // left out of the count. Of 600 characters the first 512 are kept.
  const Case cases[] = {
      {"newline ends it", s32 + "\nrest of pipe", s32},
      {"end of data ends it", s32, s32},
      {"trimmed", "  \t" + s32 + " \r\n", s32},
      {"first 512 bytes", s600 + "\n", std::string(512, 'z')},
      {"31 characters with blanks", "   " + std::string(31, 'k') + "   \n", std::nullopt},
      {"empty line", "\n" + s32, std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptor3 fd3;
    fd3.holding(c.content);
    EXPECT_EQ(handshakeSecret(), c.expected);
    // The descriptor must be closed after the call whether or not a secret was found.
    EXPECT_FALSE(Descriptor3::isOpen());
  }
}

TEST(HandshakeSecretTest, NoDescriptor3MeansNoSecret) {
  Descriptor3 fd3;
  fd3.closed();
  EXPECT_EQ(handshakeSecret(), std::nullopt);
}

TEST(HandshakeSecretTest, SilentDescriptorGivesUpAtTheLimit) {
  const std::string s32(32, 'k');
  // The same 32 characters pass above when the pipe ends after them. Here the writer stays open,
  // so neither a newline nor an end of data arrives within 50 ms.
  for (const std::string& content : {std::string(), s32}) {
    SCOPED_TRACE(content.size());
    Descriptor3 fd3;
    int writer = fd3.holdingOpen(content);
    // An unfinished line is no secret, however much of it came.
    EXPECT_EQ(handshakeSecret(SECRET_FD, std::chrono::milliseconds(50)), std::nullopt);
    EXPECT_FALSE(Descriptor3::isOpen());
    ::close(writer);
  }
  // A finished line before the limit still counts, also on a non-blocking pipe.
  Descriptor3 fd3;
  int writer = fd3.holdingOpen(s32 + "\n");
  ::fcntl(SECRET_FD, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(handshakeSecret(SECRET_FD, std::chrono::milliseconds(5000)), s32);
  ::close(writer);
}

TEST(SameSecretTest, ComparesWholeSecrets) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::string s(64, 'a');
  // The unequal pairs differ in the last character, the first character or the length, so a
  // comparison that stops early or looks at a prefix would be caught.
  for (const auto& c : {Case{s, s, true}, Case{"", "", true}, Case{s, s.substr(0, 63) + "b", false},
                        Case{s, "b" + s.substr(1), false}, Case{s, s + "a", false}, Case{"", s, false}}) {
    EXPECT_EQ(sameSecret(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace tamsel
