/*
 * Compresses bytes into one deflate block with the fixed codes, looking for repeats at just two
 * distances given by the caller. Code tables are built at compile time; deflateRepeats measures
 * the match at both distances, picks one or falls back to a literal, and hands the codes to a
 * BitWriter. The writer does not check for room, so the output is first grown to the worst case
 * and trimmed at the end.
 */
#include "main/apps/repeat_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tamsel::apps {
namespace {

constexpr size_t kMinMatch = 3, kMaxMatch = 258, kMaxDistance = 32768;

// Entry i belongs to symbol 257 + i. Length 258 has an entry of its own without extra bits, so the
// search from the top finds it before 227.
constexpr std::array<uint16_t, 29> kLengthBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Huffman codes enter the stream from their highest bit, the writer sends the lowest first, so
// codes are stored turned round: 0x30 in 8 bits becomes 0x0c.
constexpr uint32_t reversed(uint32_t code, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i) r |= ((code >> i) & 1u) << (bits - 1 - i);
  return r;
}

// A code as the bit writer sends it: least significant bit first.
struct Code {
  uint32_t bits = 0;
  // Zero marks a distance that cannot be used.
  int length = 0;
};

// The fixed literal/length code of symbol s (0-287).
constexpr Code fixedSymbol(unsigned s) {
  if (s < 144) return {reversed(0x30 + s, 8), 8};
  if (s < 256) return {reversed(0x190 + s - 144, 9), 9};
  if (s < 280) return {reversed(s - 256, 7), 7};
  return {reversed(0xc0 + s - 280, 8), 8};
}

struct Tables {
  std::array<Code, 288> symbols;
  std::array<Code, kMaxMatch + 1> lengths;  // symbol and extra bits, joined
  constexpr Tables() {
    for (unsigned s = 0; s < 288; ++s) symbols[s] = fixedSymbol(s);
    for (size_t len = kMinMatch; len <= kMaxMatch; ++len) {
      size_t i = kLengthBase.size() - 1;
      while (kLengthBase[i] > len) --i;
      Code c = symbols[257 + i];
      // Extra bits follow the code and are not reversed. Length 20 has base 19 (symbol 269): the
      // value 1 sits above the 7 code bits, 9 bits in all.
      c.bits |= static_cast<uint32_t>(len - kLengthBase[i]) << c.length;
      c.length += kLengthExtra[i];
      lengths[len] = c;
    }
  }
};

constexpr Tables kTables{};

// The fixed distance code with its extra bits.
constexpr Code distanceCode(size_t distance) {
  // Needs a distance from 1 to 32768; 0 would run the search off the front of the table. Distance
  // 1601 has base 1537, so 64 goes into 9 extra bits.
  size_t i = kDistanceBase.size() - 1;
  while (kDistanceBase[i] > distance) --i;
  Code c{reversed(static_cast<uint32_t>(i), 5), 5};
  c.bits |= static_cast<uint32_t>(distance - kDistanceBase[i]) << 5;
  c.length += kDistanceExtra[i];
  return c;
}

class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}
  // Fewer than 32 bits are pending on entry and a code has at most 18, so 64 bits suffice. Bits
  // above length must be zero or they would spoil the next code.
  void put(uint32_t bits, int length) {
    pending_ |= static_cast<uint64_t>(bits) << count_;
    count_ += length;
    if (count_ >= 32) {
      for (int i = 0; i < 4; ++i) *out_++ = static_cast<uint8_t>(pending_ >> (8 * i));
      pending_ >>= 32;
      count_ -= 32;
    }
  }
  void put(Code c) { put(c.bits, c.length); }
  // Pads to a byte boundary with zero bits; returns the end.
  uint8_t* finish() {
    // The last step can take the count below zero, hence the reset after the loop.
    while (count_ > 0) {
      *out_++ = static_cast<uint8_t>(pending_);
      pending_ >>= 8;
      count_ -= 8;
    }
    count_ = 0;
    return out_;
  }

 private:
  uint8_t* out_;
  uint64_t pending_ = 0;
  int count_ = 0;
};

// How many bytes at `a` equal those at `b` (b before a, overlap allowed), up to `limit`.
size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    // The first differing byte is the lowest on little-endian machines: 16 trailing zero bits mean
    // two equal bytes.
    if (uint64_t d = x ^ y) {
      if constexpr (std::endian::native == std::endian::little)
        return n + std::countr_zero(d) / 8;
      else
        return n + std::countl_zero(d) / 8;
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

void deflateRepeats(const uint8_t* data, size_t size, size_t near, size_t far, bool last,
                    std::vector<uint8_t>* out) {
  const Tables& t = kTables;
  // Literals cost at most 9 bits, matches less per byte they cover.
  size_t start = out->size();
  out->resize(start + size + size / 8 + 64);
  BitWriter w(out->data() + start);
  w.put(last ? 1u : 0u, 1);
  w.put(1, 2);  // fixed codes
  const size_t distances[2] = {near, far};
  Code distanceCodes[2];
  for (int k = 0; k < 2; ++k)
    if (distances[k] >= 1 && distances[k] <= kMaxDistance) distanceCodes[k] = distanceCode(distances[k]);
  size_t i = 0;
  while (i < size) {
    size_t limit = std::min(kMaxMatch, size - i);
    size_t best = 0;
    int which = 0;
    for (int k = 0; k < 2; ++k) {
      size_t d = distances[k];
      // A distance beyond i would read before the start of the data.
      if (!distanceCodes[k].length || d > i || limit < kMinMatch) continue;
      size_t len = matchLength(data + i, data + i - d, limit);
      // A tie keeps the near distance, which is tried first.
      if (len > best) best = len, which = k;
    }
    if (best >= kMinMatch) {
      w.put(t.lengths[best]);
      w.put(distanceCodes[which]);
      i += best;
    } else {
      w.put(t.symbols[data[i]]);
      ++i;
    }
  }
  w.put(t.symbols[256]);  // end of block
  if (!last) {
    // An empty stored block: brings the stream to a byte boundary, open.
    w.put(0, 3);
    uint8_t* end = w.finish();
    // Length 0 and its complement, which must start on a byte boundary, so finish comes first.
    const uint8_t empty[4] = {0x00, 0x00, 0xff, 0xff};
    std::memcpy(end, empty, 4);
    out->resize(static_cast<size_t>(end + 4 - out->data()));
    return;
  }
  out->resize(static_cast<size_t>(w.finish() - out->data()));
}

}  // namespace tamsel::apps
