#include "main/frame/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamsel {
namespace {
constexpr size_t CHUNK = size_t{1} << 20;
}

LineReader::LineReader(int fd, size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) {}

bool LineReader::fill() {
  if (atEnd_) return false;
  // Drop consumed bytes before growing, so the buffer holds one line at most.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  chunk_.resize(CHUNK);
  ssize_t n;
  do {
    n = ::read(fd_, chunk_.data(), chunk_.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    atEnd_ = true;
    return false;
  }
  buffer_.append(chunk_.data(), static_cast<size_t>(n));
  return true;
}

LineReader::Result LineReader::next(std::string* line) {
  for (;;) {
    const char* base = buffer_.data() + start_;
    size_t avail = buffer_.size() - start_;
    const void* nl = avail > scanned_ ? std::memchr(base + scanned_, '\n', avail - scanned_) : nullptr;
    if (nl) {
      size_t len = static_cast<const char*>(nl) - base;
      bool skipped = discarding_;
      if (!skipped) line->assign(base, len);
      start_ += len + 1;
      scanned_ = 0;
      discarding_ = false;
      return skipped ? Result::TooLong : Result::Line;
    }
    scanned_ = avail;
    if (avail > maxLineBytes_) {
      discarding_ = true;
      buffer_.clear();
      start_ = scanned_ = 0;
    }
    if (!fill()) {
      size_t rest = buffer_.size() - start_;
      if (discarding_) {
        discarding_ = false;
        buffer_.clear();
        start_ = scanned_ = 0;
        return Result::TooLong;
      }
      if (rest == 0) return Result::End;
      line->assign(buffer_.data() + start_, rest);
      buffer_.clear();
      start_ = scanned_ = 0;
      return Result::Line;
    }
  }
}

}  // namespace tamsel
