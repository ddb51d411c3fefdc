#include "main/frame/request_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tamsel {
namespace {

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
  EXPECT_TRUE(parseRequest(wrap(nested(MAX_REQUEST_DEPTH - 1))).has_value());
  EXPECT_FALSE(parseRequest(wrap(nested(MAX_REQUEST_DEPTH))).has_value());
  EXPECT_FALSE(parseRequest(nested(1000000, "{\"a\":", "}")).has_value());
  EXPECT_FALSE(parseRequest(std::string(1000000, '[')).has_value());
  // Brackets inside strings, also after escaped quotes, do not count.
  std::string deepText = "{\"v\": \"\\\"" + std::string(2000, '[') + "\"}";
  EXPECT_TRUE(parseRequest(deepText).has_value());
  EXPECT_FALSE(nestsDeeperThan("[[x]]", 2));
  EXPECT_TRUE(nestsDeeperThan("[[[x]]]", 2));
  EXPECT_FALSE(nestsDeeperThan("]]]][[", 2));  // stray closers never go below zero
}

}  // namespace
}  // namespace tamsel
