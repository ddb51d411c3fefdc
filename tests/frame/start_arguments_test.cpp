/*
 * Checks how a block of raw bytes is split into a process's arguments and environment. Each case
 * builds the block with layout, a 4-byte count followed by zero-separated text, and compares what
 * parseStartArguments returns, including no result at all for blocks that do not fit their count.
 */
#include "main/frame/start_arguments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tamsel {
namespace {

// argc, then raw bytes (written with explicit \0 separators).
std::vector<uint8_t> layout(int32_t argc, const std::string& rest) {
  uint8_t head[4];
  // Copies the count in the machine's own byte order.
  std::memcpy(head, &argc, 4);
  std::vector<uint8_t> out(head, head + 4);
  for (char c : rest) out.push_back(static_cast<uint8_t>(c));
  return out;
}

using namespace std::string_literals;
using Strings = std::vector<std::string>;

TEST(StartArgumentsTest, ParsesLayouts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<StartArguments> expected;
  };
  // In the first case the path and its run of zeros are skipped, the count 2 takes "p" and "-x" as
  // arguments, and the rest is environment.
  const Case cases[] = {
      {"args and env", layout(2, "/bin/p\0\0\0\0p\0-x\0HOME=/h\0A=1\0"s),
       StartArguments{{"p", "-x"}, {"HOME=/h", "A=1"}}},
      {"unterminated last string dropped", layout(1, "/bin/p\0\0p\0A=1\0B=par"s),
       StartArguments{{"p"}, {"A=1"}}},
      {"empty string ends the list", layout(1, "/bin/p\0p\0A=1\0\0B=2\0"s), StartArguments{{"p"}, {"A=1"}}},
      {"fewer strings than argc", layout(3, "/bin/p\0p\0x\0"s), std::nullopt},
      {"path without zero: no strings", layout(0, "/bin/p"), StartArguments{}},
      {"path without zero, argc 1", layout(1, "/bin/p"), std::nullopt},
      {"only zeros after path", layout(0, "/bin/p\0\0\0"s), StartArguments{}},
      {"negative argc", layout(-1, "/bin/p\0p\0"s), std::nullopt},
      {"shorter than 5 bytes", layout(0, ""), std::nullopt},
      {"invalid UTF-8 replaced", layout(1, "/p\0a\xff\0"s), StartArguments{{"a\xEF\xBF\xBD"}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseStartArguments(c.bytes);
    // Must stop the test on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->args, c.expected->args);
    EXPECT_EQ(got->env, c.expected->env);
  }
}

}  // namespace
}  // namespace tamsel
