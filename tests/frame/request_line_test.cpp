/*
 * Checks how one line of input becomes a request: a single JSON object, valid UTF-8, with limits
 * on nesting depth and on the number of values. parseRequest gives the parsed object alone, while
 * parseRequestLine also gives the text of the top-level id as it was written, so that a reply can
 * repeat it without loss.
 */
#include "main/frame/request_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tamsel {
namespace {

// Puts all openers before all closers, so depth 2 with the default arguments gives "[[]]".
std::string nested(size_t depth, const std::string& open = "[", const std::string& close = "]") {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += open;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(RequestLineTest, OnlyObjectsAreRequests) {
  struct Case {
    std::string line;
    bool accepted;
  };
  const Case cases[] = {
      {"", false},
      {"   ", false},
      {"[1, 2]", false},
      {"5", false},
      {"\"hello\"", false},
      {"null", false},
      {"{\"cmd\": ", false},
      {"{\"cmd\": \"x\"} trailing", false},
      {"{\"cmd\": \"caf\xc3\"}", false},  // truncated UTF-8 sequence
      {"{\"cmd\": \"\xff\xfe\"}", false},
      {"{\"cmd\": \"x\"}", true},
      {" {\"cmd\": \"x\"}\r", true},
      {"{}", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRequest(c.line).has_value(), c.accepted) << c.line;
}

TEST(RequestLineTest, NestingIsBoundedBeforeParsing) {
  auto wrap = [](const std::string& inner) { return "{\"v\": " + inner + "}"; };
  // The object added by wrap is a level of its own, so MAX_REQUEST_DEPTH - 1 arrays inside it
  // reach the limit exactly and one more goes past it.
  EXPECT_TRUE(parseRequest(wrap(nested(MAX_REQUEST_DEPTH - 1))).has_value());
  EXPECT_FALSE(parseRequest(wrap(nested(MAX_REQUEST_DEPTH))).has_value());
  EXPECT_FALSE(parseRequest(nested(1000000, "{\"a\":", "}")).has_value());
  EXPECT_FALSE(parseRequest(std::string(1000000, '[')).has_value());
  // Brackets inside strings, also after escaped quotes, do not count.
  std::string deepText = "{\"v\": \"\\\"" + std::string(2000, '[') + "\"}";
  EXPECT_TRUE(parseRequest(deepText).has_value());
  // The limit itself is still allowed: two open brackets are not deeper than 2, three are. The
  // scan only counts brackets, so the text need not be valid JSON.
  EXPECT_FALSE(nestsDeeperThan("[[x]]", 2));
  EXPECT_TRUE(nestsDeeperThan("[[[x]]]", 2));
  EXPECT_FALSE(nestsDeeperThan("]]]][[", 2));  // stray closers never go below zero
}

}  // namespace
}  // namespace tamsel

namespace tamsel {
namespace {

TEST(RequestLineTest, OneObjectAndNothingElse) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string line;
    bool accepted;
  };
  // The s suffix keeps the bytes after a NUL. Built from a plain literal, the string would end at
  // the NUL and the line would look like a complete object.
  const Case cases[] = {
      {"text after a NUL", "{\"cmd\":\"identity\",\"id\":1}\0garbage"s, false},
      {"NUL alone after the object", "{\"cmd\":\"identity\",\"id\":1}\0"s, false},
      {"NUL inside a string", "{\"cmd\":\"ide\0ntity\"}"s, false},
      {"byte-order mark", "\xEF\xBB\xBF{\"cmd\":\"identity\"}", false},
      {"byte-order mark inside a string", "{\"cmd\":\"\xEF\xBB\xBF\"}", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRequest(c.line).has_value(), c.accepted) << c.name;
}

TEST(RequestLineTest, IdTextIsTheIdAsWritten) {
  struct Case {
    std::string line;
    std::string idText;
  };
  // The id text is cut from the line without the spaces around it, so -0.0 stays "-0.0" and long
  // numbers keep every digit. Commas, quotes and braces inside the value must not end it early.
  // Only a top-level id counts, and a line without one gives "null".
  const Case cases[] = {
      {R"({"cmd":"x","id":18446744073709551616})", "18446744073709551616"},
      {R"({"cmd":"x","id":123456789012345678901234567890.5e3})", "123456789012345678901234567890.5e3"},
      {R"({"cmd":"x","id":1e400})", "1e400"},
      {R"({"id" : -0.0 ,"cmd":"x"})", "-0.0"},
      {R"({"cmd":"x","id":"a,b}\"c"})", R"("a,b}\"c")"},
      {R"({"cmd":"x","id":{"a":[1,{"id":2}],"b":"}"}})", R"({"a":[1,{"id":2}],"b":"}"})"},
      {R"({"cmd":"x","nested":{"id":5}})", "null"},
      {R"({"cmd":"x"})", "null"},
      {R"({"id":1,"id":2})", "2"},  // the parser keeps the last one too
      {R"({"\u0069d":7})", "7"},
      {R"({"cmd":"id","x":"id","id":3})", "3"},
  };
  for (const auto& c : cases) {
    auto parsed = parseRequestLine(c.line);
    ASSERT_TRUE(parsed.has_value()) << c.line;
    EXPECT_EQ(parsed->idText, c.idText) << c.line;
  }
}

TEST(RequestLineTest, NumbersBeyondDoubleRangeAreMistypedNotFatal) {
  auto parsed = parseRequest(R"({"cmd":"observe","pid":1e400,"x":[-1E+999, 2],"ok":7})");
  ASSERT_TRUE(parsed.has_value());
  // A number too large for a double becomes null, and the fields beside it keep their values.
  EXPECT_EQ((*parsed)["pid"], nullptr);
  EXPECT_EQ((*parsed)["x"], Json::parse("[null, 2]"));
  EXPECT_EQ((*parsed)["ok"], 7);
  // A long run of digits is a large double, not an overflow.
  parsed = parseRequest("{\"n\":" + std::string(305, '9') + "}");
  ASSERT_TRUE(parsed.has_value());
  // 305 nines are just under 1e305, which a double can still hold, though not exactly.
  EXPECT_TRUE((*parsed)["n"].is_number_float());
  // Tolerating the overflow does not lift the rule that a request must be an object.
  EXPECT_FALSE(parseRequest("1e400").has_value());
}

TEST(RequestLineTest, ValuesPerRequestAreBounded) {
  // A count of 2 with item "1" gives {"v":[1,1]}.
  auto arrayOf = [](size_t count, const std::string& item) {
    std::string s = "{\"v\":[";
    for (size_t i = 0; i < count; ++i) s += (i ? "," : "") + item;
    return s + "]}";
  };
  // The object, the key and the array take three of the values.
  EXPECT_TRUE(parseRequest(arrayOf(MAX_REQUEST_VALUES - 3, "1")).has_value());
  // With the three fixed values this makes MAX_REQUEST_VALUES + 1, the first count that is
  // refused.
  EXPECT_FALSE(parseRequest(arrayOf(MAX_REQUEST_VALUES - 2, "1")).has_value());
  EXPECT_FALSE(parseRequest(arrayOf(MAX_REQUEST_VALUES, "\"a\"")).has_value());
  EXPECT_FALSE(parseRequest(arrayOf(MAX_REQUEST_VALUES, "true")).has_value());
  std::string keys = "{";
  // Keys count as well as their values. The loop writes MAX_REQUEST_VALUES / 2 + 1 pairs, which
  // passes the limit although the values alone would not.
  for (size_t i = 0; i <= MAX_REQUEST_VALUES / 2; ++i)
    keys += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  EXPECT_FALSE(parseRequest(keys + "}").has_value());
  // One long string is one value.
  EXPECT_TRUE(parseRequest("{\"text\":\"" + std::string(8u << 20, ',') + "\"}").has_value());
}

}  // namespace
}  // namespace tamsel
