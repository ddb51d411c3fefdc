#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tamsel {

/// Longest request line kept; longer lines are skipped whole and reported.
/// Parsing holds a line about four times over, so this keeps one request
/// well under 1 GiB.
constexpr size_t MAX_LINE_BYTES = size_t{128} << 20;

/// Reads newline-terminated lines from a descriptor, however long. A last
/// line without a newline still counts.
class LineReader {
 public:
  enum class Result { Line, TooLong, End };

  explicit LineReader(int fd, size_t maxLineBytes = MAX_LINE_BYTES);

  /// The next line, its newline removed. TooLong: the line was longer than
  /// the limit and has been skipped. End: end of input (or a read error).
  Result next(std::string* line);

  /// Gives back the room a huge line left in the buffer.
  void releaseMemory();

 private:
  bool fill();
  // Moves bytes [start_, start_ + len) into `line`; swaps instead of copying
  // when the buffer holds little else.
  void takeLine(std::string* line, size_t len, size_t consumed);

  int fd_;
  size_t maxLineBytes_;
  std::string buffer_;
  std::vector<char> chunk_;  // one read's worth
  size_t start_ = 0;    // first byte of the current line in buffer_
  size_t scanned_ = 0;  // bytes from start_ known to hold no newline
  bool discarding_ = false;
  bool atEnd_ = false;
};

}  // namespace tamsel
