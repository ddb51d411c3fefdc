/*
 * Splits the raw start-argument bytes of a process into its arguments and its environment. The
 * strings lie in one run with no mark between the two groups, so the leading count alone decides
 * where arguments end.
 */
#include "main/frame/start_arguments.h"

#include <cstring>
#include <string_view>

#include "main/ax/unicode_text.h"
#include "platform/platform.h"

namespace tamsel {

std::optional<StartArguments> parseStartArguments(std::span<const uint8_t> bytes) {
  if (bytes.size() < 5) return std::nullopt;
  int32_t argc;
  // Copied rather than cast, because the bytes need not be aligned for an int32_t.
  std::memcpy(&argc, bytes.data(), sizeof argc);
  std::vector<std::string> strings;
  size_t i = 4;
  while (i < bytes.size() && bytes[i] != 0) ++i;  // executable path
  if (i < bytes.size()) {
    while (i < bytes.size() && bytes[i] == 0) ++i;  // padding
    while (i < bytes.size()) {
      size_t end = i;
      while (end < bytes.size() && bytes[end] != 0) ++end;
      if (end == bytes.size()) break;  // unterminated: dropped
      if (end == i) break;             // empty string ends the list
      std::string_view raw(reinterpret_cast<const char*>(bytes.data() + i), end - i);
      strings.push_back(text::sanitizeUtf8(raw));
      i = end + 1;
    }
  }
  // This check also keeps begin() + argc in range. With argc 1 and the strings "/a" and "X=1",
  // args gets "/a" and env gets "X=1".
  if (argc < 0 || strings.size() < static_cast<size_t>(argc)) return std::nullopt;
  StartArguments out;
  out.args.assign(strings.begin(), strings.begin() + argc);
  out.env.assign(strings.begin() + argc, strings.end());
  return out;
}

std::optional<StartArguments> startArguments(platform::Pid pid) {
  auto bytes = platform::processes().startArgumentBytes(pid);
  if (!bytes) return std::nullopt;
  return parseStartArguments(*bytes);
}

}  // namespace tamsel
