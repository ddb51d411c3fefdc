/*
 * Checks how LineReader cuts a descriptor's bytes into lines and handles lines above its limit.
 * readAll puts the text in an in-memory file, calls next until End and returns the lines, with a
 * marker where one was too long.
 */
#include "main/frame/line_reader.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "main/frame/reply_writer.h"

namespace tamsel {
namespace {

// A descriptor holding `content`, positioned at its start.
int fileWith(const std::string& content) {
  int fd = ::memfd_create("lines", MFD_CLOEXEC);
  // Writing leaves the position at the end, hence the seek back before the descriptor is handed
  // out.
  EXPECT_TRUE(writeAll(fd, content));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::vector<std::string> readAll(const std::string& content, size_t limit = MAX_LINE_BYTES) {
  int fd = fileWith(content);
  LineReader reader(fd, limit);
  std::vector<std::string> out;
  std::string line;
  for (;;) {
    auto r = reader.next(&line);
    if (r == LineReader::Result::End) break;
    out.push_back(r == LineReader::Result::TooLong ? "<too long>" : line);
  }
  ::close(fd);
  return out;
}

using Lines = std::vector<std::string>;

TEST(LineReaderTest, SplitsLinesAndKeepsAnUnterminatedLast) {
  // No bytes mean no lines, while a lone newline is one empty line.
  EXPECT_EQ(readAll(""), Lines{});
  EXPECT_EQ(readAll("\n"), Lines{""});
  EXPECT_EQ(readAll("a\n\nb\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(readAll("a\nb"), (Lines{"a", "b"}));
}

TEST(LineReaderTest, LinesLongerThanAReadChunk) {
  std::string big(3 * 1024 * 1024 + 17, 'x');
  EXPECT_EQ(readAll(big + "\nnext\n"), (Lines{big, "next"}));
}

TEST(LineReaderTest, SkipsLinesOverTheLimitAndGoesOn) {
  std::string big(3 * 1024 * 1024, 'x');
  // The 3 MiB line exceeds the 1 MiB limit and gives one marker, not one per chunk, and the line
  // after it is intact. Without a final newline the result is the same marker, then the end.
  EXPECT_EQ(readAll("ok\n" + big + "\nafter\n", 1024 * 1024), (Lines{"ok", "<too long>", "after"}));
  EXPECT_EQ(readAll("ok\n" + big, 1024 * 1024), (Lines{"ok", "<too long>"}));
}

}  // namespace
}  // namespace tamsel
