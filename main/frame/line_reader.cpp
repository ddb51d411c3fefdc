/*
 * Splits a descriptor's byte stream into lines through one growing buffer. The next method
 * searches the unread part for a newline, calls fill when there is none, and hands finished lines
 * out through takeLine. Offsets start_ and scanned_ carry the position between calls, so bytes
 * already searched are not searched again.
 */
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
    // scanned_ counts from start_, so it stays right when the consumed bytes go.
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

void LineReader::takeLine(std::string* line, size_t len, size_t consumed) {
  if (start_ == 0 && len > CHUNK) {
    // A huge line: hand the buffer over rather than hold the line twice.
    std::string rest = buffer_.substr(consumed);
    line->swap(buffer_);
    line->resize(len);
    buffer_ = std::move(rest);
    return;
  }
  line->assign(buffer_.data() + start_, len);
  start_ += consumed;
}

void LineReader::releaseMemory() {
  // Small buffers are kept to avoid reallocating; above 2 MiB only the unread bytes are copied
  // into a new one.
  if (buffer_.capacity() <= 2 * CHUNK) return;
  std::string(buffer_, start_).swap(buffer_);
  start_ = 0;
  scanned_ = 0;
}

LineReader::Result LineReader::next(std::string* line) {
  for (;;) {
    const char* base = buffer_.data() + start_;
    size_t avail = buffer_.size() - start_;
    const void* nl = avail > scanned_ ? std::memchr(base + scanned_, '\n', avail - scanned_) : nullptr;
    if (nl) {
      size_t len = static_cast<const char*>(nl) - base;
      bool skipped = discarding_;
      scanned_ = 0;
      discarding_ = false;
      if (skipped) {
        start_ += len + 1;
        return Result::TooLong;
      }
      takeLine(line, len, len + 1);
      return Result::Line;
    }
    scanned_ = avail;
    // Dropping the bytes bounds memory, while discarding_ remembers that the line's eventual
    // newline ends a skipped line.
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
      takeLine(line, rest, rest);
      scanned_ = 0;
      return Result::Line;
    }
  }
}

}  // namespace tamsel
