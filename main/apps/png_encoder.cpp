#include "main/apps/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "main/apps/repeat_deflate.h"

namespace tamsel::apps {
namespace {

// Where zlib is needed, its fastest level: the default costs tens of
// milliseconds per window for little gain in size, and captures are read
// once and thrown away. Rows go unfiltered:
// window pictures are flat panels that deflate finds as repeats anyway, and
// filtering would cost more time than it saves bytes.
constexpr int kCompressionLevel = 1;
constexpr uint8_t kFilterNone = 0;
// A window's rows are deflated in strips side by side, each strip its own
// run of blocks, joined into one stream; a strip below this is not worth a
// thread.
constexpr size_t kMinStripBytes = 512 * 1024;
constexpr unsigned kMaxStrips = 4;
// Repeats alone must shrink a strip this many times, else zlib does it.
constexpr size_t kRepeatsWorthKeeping = 8;

constexpr std::array<uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void putBigEndian(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void putChunk(std::vector<uint8_t>* out, const char (&type)[5], const uint8_t* data, size_t length) {
  putBigEndian(out, static_cast<uint32_t>(length));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  if (length) out->insert(out->end(), data, data + length);
  uInt crc = crc32(0, out->data() + start, static_cast<uInt>(out->size() - start));
  putBigEndian(out, static_cast<uint32_t>(crc));
}

// One strip of rows, deflated on its own; the last one closes the stream.
struct Strip {
  const uint8_t* rows = nullptr;
  size_t stride = 0;
  int count = 0;
  bool last = false;
  std::vector<uint8_t> deflated;
  uLong adler = 1;  // of the strip's filtered bytes alone
  bool ok = false;
};

bool deflateAll(z_stream* z, Strip* s, int flush) {
  for (;;) {
    if (z->avail_out == 0) {
      size_t used = s->deflated.size();
      s->deflated.resize(used + used / 2 + 4096);
      z->next_out = s->deflated.data() + used;
      z->avail_out = static_cast<uInt>(s->deflated.size() - used);
    }
    int rc = deflate(z, flush);
    if (rc == Z_STREAM_ERROR) return false;
    if (flush == Z_FINISH ? rc == Z_STREAM_END : z->avail_in == 0 && z->avail_out != 0) return true;
  }
}

// The general compressor, for strips that hold more than flat panels.
bool zlibDeflate(const std::vector<uint8_t>& filtered, Strip* s) {
  z_stream z{};
  // Raw deflate: the zlib wrapper is written once around all strips.
  if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  s->deflated.assign(deflateBound(&z, filtered.size()) + 64, 0);
  z.next_out = s->deflated.data();
  z.avail_out = static_cast<uInt>(s->deflated.size());
  z.next_in = const_cast<uint8_t*>(filtered.data());
  z.avail_in = static_cast<uInt>(filtered.size());
  // A strip that is not the last ends on a byte boundary, open for the next.
  bool ok = deflateAll(&z, s, s->last ? Z_FINISH : Z_SYNC_FLUSH);
  s->deflated.resize(z.total_out);
  deflateEnd(&z);
  return ok;
}

void deflateStrip(Strip* s) noexcept {
  try {
    std::vector<uint8_t> filtered((s->stride + 1) * static_cast<size_t>(s->count));
    for (int y = 0; y < s->count; ++y) {
      uint8_t* o = &filtered[(s->stride + 1) * static_cast<size_t>(y)];
      o[0] = kFilterNone;
      std::memcpy(o + 1, s->rows + s->stride * static_cast<size_t>(y), s->stride);
    }
    s->adler = adler32_z(1, filtered.data(), filtered.size());
    // Repeats of the pixel to the left and the one above are most of a
    // window; what they leave large goes to the general compressor.
    deflateRepeats(filtered.data(), filtered.size(), 4, s->stride + 1, s->last, &s->deflated);
    s->ok = s->deflated.size() <= filtered.size() / kRepeatsWorthKeeping || zlibDeflate(filtered, s);
  } catch (const std::bad_alloc&) {
    s->ok = false;
  }
}

unsigned stripCount(size_t bytes, int rows) {
  size_t byBytes = std::max<size_t>(1, bytes / kMinStripBytes);
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>({byBytes, kMaxStrips, cores, static_cast<size_t>(rows)}));
}

// Deflates every strip, the first on this thread; a thread that cannot be
// started leaves its strip to this one.
void deflateStrips(std::vector<Strip>* strips) {
  std::vector<std::thread> workers;
  std::vector<Strip*> inline_;
  for (size_t i = 1; i < strips->size(); ++i) {
    Strip* s = &(*strips)[i];
    try {
      workers.emplace_back(deflateStrip, s);
    } catch (const std::system_error&) {
      inline_.push_back(s);
    }
  }
  deflateStrip(&strips->front());
  for (Strip* s : inline_) deflateStrip(s);
  for (auto& w : workers) w.join();
}

bool encodeInto(const platform::Image& image, std::vector<uint8_t>* out) {
  const size_t stride = static_cast<size_t>(image.width) * 4;
  const unsigned n = stripCount(image.rgba.size(), image.height);
  std::vector<Strip> strips(n);
  int row = 0;
  for (unsigned i = 0; i < n; ++i) {
    int count = (image.height - row) / static_cast<int>(n - i);
    strips[i].rows = image.rgba.data() + stride * static_cast<size_t>(row);
    strips[i].stride = stride;
    strips[i].count = count;
    strips[i].last = i + 1 == n;
    row += count;
  }
  deflateStrips(&strips);

  size_t deflated = 0;
  uLong adler = 1;
  for (const Strip& s : strips) {
    if (!s.ok) return false;
    deflated += s.deflated.size();
    adler =
        adler32_combine(adler, s.adler, static_cast<z_off_t>((stride + 1) * static_cast<size_t>(s.count)));
  }
  std::vector<uint8_t> idat;
  idat.reserve(deflated + 6);
  idat.push_back(0x78);  // deflate, 32 KiB window
  idat.push_back(0x01);  // fastest compression; header check bits
  for (const Strip& s : strips) idat.insert(idat.end(), s.deflated.begin(), s.deflated.end());
  putBigEndian(&idat, static_cast<uint32_t>(adler));
  if (idat.size() > 0x7fffffffu) return false;

  std::vector<uint8_t> header;
  putBigEndian(&header, static_cast<uint32_t>(image.width));
  putBigEndian(&header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filters, not interlaced
  out->reserve(idat.size() + 64);
  out->insert(out->end(), kSignature.begin(), kSignature.end());
  putChunk(out, "IHDR", header.data(), header.size());
  putChunk(out, "IDAT", idat.data(), idat.size());
  putChunk(out, "IEND", nullptr, 0);
  return true;
}

}  // namespace

std::vector<uint8_t> encodePng(const platform::Image& image) {
  std::vector<uint8_t> out;
  if (image.width <= 0 || image.height <= 0) return out;
  if (image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return out;
  try {
    if (!encodeInto(image, &out)) out.clear();
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

}  // namespace tamsel::apps
