// Streams of repeats inflate, with zlib, to exactly the input, alone and
// as runs joined one after another.
#include "main/apps/repeat_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace tamsel::apps {
namespace {

// Negative window bits select raw deflate with the full 32 KiB window. Such a stream has no header
// or checksum, so wrong bytes are noticed only when the caller compares the result with its input.
std::optional<std::vector<uint8_t>> inflateRaw(const std::vector<uint8_t>& in, size_t expected) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  // The 16 spare bytes give zlib somewhere to write even when nothing is expected, and let
  // slightly overlong output come back with its real length. Output that overruns them too makes
  // inflate stop early, and the result is nullopt.
  std::vector<uint8_t> out(expected + 16);
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  // Input left over after the final block counts as a failure, not just a stream that breaks off.
  bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

std::vector<uint8_t> bytes(size_t n, uint32_t stream, int alphabet) {
  std::mt19937 rng(stream);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() % alphabet);
  return v;
}

// Rows of `width` bytes where most rows repeat the one above and runs of
// one 4-byte pixel fill the rest.
std::vector<uint8_t> picture(size_t width, size_t rows) {
  std::vector<uint8_t> v;
  std::mt19937 rng(3);
  std::vector<uint8_t> row(width);
  for (size_t y = 0; y < rows; ++y) {
    // Rows 0, 7, 14 and so on are drawn afresh. In them bytes 0 to 3 are random, bytes 4 to 35
    // repeat the pixel 0, 60, 120, 180, and byte 36 starts the next random pixel.
    if (y % 7 == 0)
      for (size_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(x / 4 % 9 == 0 ? rng() : (x % 4) * 60);
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

struct Case {
  const char* name;
  std::vector<uint8_t> data;
  size_t near, far;
};

// Deflate can refer back at most 32768 bytes. The last two cases put the far distance beyond that
// limit and exactly on it.
TEST(RepeatDeflateTest, InflatesToTheInput) {
  std::vector<uint8_t> run(100000, 0xab);
  for (const Case& c :
       {Case{"empty", {}, 4, 100}, Case{"one byte", {7}, 4, 100},
        Case{"a short run", {1, 1, 1, 1, 1, 1}, 1, 2}, Case{"noise", bytes(70000, 1, 256), 4, 5465},
        Case{"few symbols", bytes(70000, 2, 3), 4, 5465}, Case{"one long run", run, 4, 5465},
        Case{"a picture", picture(5465, 60), 4, 5465}, Case{"far beyond reach", picture(40000, 5), 4, 40000},
        Case{"the longest reach", picture(32768, 5), 4, 32768}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    deflateRepeats(c.data.data(), c.data.size(), c.near, c.far, true, &out);
    auto back = inflateRaw(out, c.data.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == c.data);
  }
}

// The runs are appended to one vector, and just the last passes true. Inflate stops at the first
// final block, so closing an earlier run would leave input unread and make inflateRaw fail. The
// last run also has its own row width, 301 instead of 5465.
TEST(RepeatDeflateTest, OpenRunsJoinIntoOneStream) {
  std::vector<uint8_t> a = picture(5465, 30), b = bytes(1000, 4, 256), c = picture(301, 9);
  std::vector<uint8_t> out;
  deflateRepeats(a.data(), a.size(), 4, 5465, false, &out);
  deflateRepeats(b.data(), b.size(), 4, 5465, false, &out);
  deflateRepeats(c.data(), c.size(), 4, 301, true, &out);
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  auto back = inflateRaw(out, all.size());
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == all);
}

TEST(RepeatDeflateTest, RepeatedRowsAndPixelsShrinkALot) {
  std::vector<uint8_t> p = picture(5465, 200);
  std::vector<uint8_t> out;
  deflateRepeats(p.data(), p.size(), 4, 5465, true, &out);
  // The input is 1,093,000 bytes, so the limit is 54,650. Its 29 fresh rows hold 608 random bytes
  // each, 17,632 in all, which cannot shrink; the rest of the allowance is for describing the
  // repeats.
  EXPECT_LT(out.size(), p.size() / 20);
}

}  // namespace
}  // namespace tamsel::apps
