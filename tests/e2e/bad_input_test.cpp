// Bad request lines never end or wedge the helper, before or after the hello.
#include <gtest/gtest.h>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

const std::string BAD_REQUEST = R"({"error":"BAD_REQUEST","ok":false})";

TEST(BadInputTest, EachBadLineIsAnsweredAndTheNextIsServed) {
  const std::vector<std::string> bad = {
      "",
      "[1,2,3]",
      "42",
      "\"just text\"",
      "{\"cmd\":\"identity\",\"id\":\"caf\xc3\"}",
      std::string(1000000, '['),
      "{\"cmd\":\"identity\",",
      std::string("{\"cmd\":\"identity\",\"id\":1}\0garbage", 33),
      "\xEF\xBB\xBF{\"cmd\":\"identity\",\"id\":1}",
  };
  std::string input;
  for (const auto& line : bad) input += line + "\n{\"cmd\":\"permissions\",\"id\":1}\n";
  // One very long request is served whole.
  input += "{\"cmd\":\"identity\",\"id\":\"big\",\"pad\":\"" + std::string(64u << 20, 'x') + "\"}\n";
  input += "{\"cmd\":\"permissions\",\"id\":2}\n";
  ProcessSpec spec({binary("tamsel-parent"), "--quiet", binary("tamsel-cu"), "serve"}, {}, input);
  spec.timeoutSeconds = 900;  // a sanitizer build on a loaded machine parses 64 MiB slowly
  ProcessResult r = runProcess(spec);
  EXPECT_EQ(r.status, 0);
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1 + 2 * bad.size() + 2) << r.err;
  EXPECT_EQ(r.reply(0)["ok"], true);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(bad[i].substr(0, 30));
    EXPECT_EQ(lines[1 + 2 * i], BAD_REQUEST);
    EXPECT_EQ(r.reply(2 + 2 * i)["id"], 1);
    EXPECT_EQ(r.reply(2 + 2 * i)["ok"], true);
  }
  EXPECT_EQ(r.reply(lines.size() - 2)["id"], "big");
  EXPECT_EQ(r.reply(lines.size() - 1)["id"], 2);
}

}  // namespace
}  // namespace tamsel::e2e
