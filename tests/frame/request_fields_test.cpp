/*
 * Checks the functions that read typed fields out of a request and fall back to a default or to
 * nothing when a field is absent or has the wrong type. Integer fields go through parseRequest
 * first, because numbers too large for a double are dealt with there; the other tests parse plain
 * JSON directly.
 */
#include "main/frame/request_fields.h"

#include <gtest/gtest.h>

#include "main/frame/request_line.h"

namespace tamsel {
namespace {

TEST(RequestFieldsTest, IntegerAcceptsWholeNumbersOnly) {
  struct Case {
    const char* json;
    std::optional<long long> expected;
  };
  constexpr long long MAX = 9223372036854775807LL;
  // Written as a subtraction because 9223372036854775808 without its sign does not fit a long
  // long.
  constexpr long long MIN = -MAX - 1;
  // Read through the request line parser, as the helper does, so numbers
  // beyond what a double holds are covered too.
  for (auto c : {Case{R"({"n": 5})", 5}, Case{R"({"n": 5.0})", 5}, Case{R"({"n": -3})", -3},
                 Case{R"({"n": 5.5})", std::nullopt}, Case{R"({"n": "5"})", std::nullopt},
                 Case{R"({"n": true})", std::nullopt}, Case{R"({"n": null})", std::nullopt},
                 Case{R"({"n": 9223372036854775807})", MAX}, Case{R"({})", std::nullopt},
                 // Beyond the 64-bit range a whole number is still given, at the range's end.
                 Case{R"({"n": 9223372036854775808})", MAX}, Case{R"({"n": 18446744073709551615})", MAX},
                 Case{R"({"n": 18446744073709551616})", MAX}, Case{R"({"n": 1e19})", MAX},
                 Case{R"({"n": 1e300})", MAX}, Case{R"({"n": -1e300})", MIN},
                 Case{R"({"n": -9223372036854775809})", MIN},
                 // Beyond a double's range: only this field is mistyped.
                 Case{R"({"n": 1e400})", std::nullopt}, Case{R"({"n": -1e400})", std::nullopt},
                 Case{R"({"n": 1e-400})", 0}}) {
    auto parsed = parseRequest(c.json);
    ASSERT_TRUE(parsed.has_value()) << c.json;
    Json req = *parsed;
    EXPECT_EQ(optionalIntegerField(req, "n"), c.expected) << c.json;
    // The default 42 may appear only where the optional form gives nothing. Clamped values and the
    // 0 read from 1e-400 count as present and must come through unchanged.
    EXPECT_EQ(integerField(req, "n", 42), c.expected.value_or(42)) << c.json;
  }
}

TEST(RequestFieldsTest, PidIsA32BitIntegerElseZero) {
  struct Case {
    const char* json;
    platform::Pid expected;
  };
  // Unlike the integer fields above, a pid outside its range is not clamped: 2147483647 is kept,
  // but 2147483648 gives 0, the same answer as for a missing or mistyped field.
  for (auto c : {Case{R"({"pid": 812})", 812}, Case{R"({"pid": 812.0})", 812}, Case{R"({"pid": "812"})", 0},
                 Case{R"({"pid": 2147483647})", 2147483647}, Case{R"({"pid": -2147483648})", -2147483647 - 1},
                 Case{R"({"pid": 2147483648})", 0}, Case{R"({"pid": -2147483649})", 0},
                 Case{R"({"pid": 1.5})", 0}, Case{R"({})", 0}}) {
    EXPECT_EQ(pidField(Json::parse(c.json)), c.expected) << c.json;
  }
  // The second argument names the key to read; without it the key is "pid".
  EXPECT_EQ(pidField(Json::parse(R"({"from": 7})"), "from"), 7);
}

TEST(RequestFieldsTest, OtherTypesTakeTheirDefaultWhenMistyped) {
  Json req = Json::parse(R"({"s": "x", "n": 2.5, "i": 3, "b": true, "strs": ["a", "b"], "mixed": ["a", 1],
                             "o": {"k": 1}, "arr": [1], "nul": null})");
  EXPECT_EQ(stringField(req, "s"), "x");
  EXPECT_EQ(stringField(req, "n", "d"), "d");
  EXPECT_EQ(optionalStringField(req, "nul"), std::nullopt);
  EXPECT_EQ(numberField(req, "n", 0), 2.5);
  // An integer is accepted where a number is wanted, though a boolean or a string is not.
  EXPECT_EQ(numberField(req, "i", 0), 3.0);
  EXPECT_EQ(optionalNumberField(req, "b"), std::nullopt);
  EXPECT_EQ(optionalNumberField(req, "s"), std::nullopt);
  EXPECT_TRUE(boolField(req, "b", false));
  // Asked with both defaults, the integer 3 returns each of them, which shows that it is never
  // taken as a truth value.
  EXPECT_TRUE(boolField(req, "i", true));
  EXPECT_FALSE(boolField(req, "i", false));
  EXPECT_EQ(stringsField(req, "strs"), (std::vector<std::string>{"a", "b"}));
  // One item of another type empties the whole list; "a" is not kept on its own.
  EXPECT_TRUE(stringsField(req, "mixed").empty());
  EXPECT_TRUE(stringsField(req, "s").empty());
  EXPECT_EQ(objectField(req, "o"), Json({{"k", 1}}));
  EXPECT_EQ(objectField(req, "arr"), std::nullopt);
  EXPECT_EQ(stringField(Json::array(), "s", "d"), "d");  // not a map at all
}

}  // namespace
}  // namespace tamsel
