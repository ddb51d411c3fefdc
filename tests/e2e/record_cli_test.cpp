// tamsel-record's command line: what it refuses before touching a desktop.
#include <gtest/gtest.h>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

// Compared with the whole of standard error, so wording and final newline both have to match.
const std::string USAGE = "usage: tamsel-record (--pid PID | --name NAME) [--watch SECONDS] [--out FILE]\n";

// Covers a missing target, an option without its value, malformed or negative numbers, both
// targets at once and an unknown option. They share one outcome: status 2, the usage on standard
// error, nothing on standard output.
TEST(RecordCliTest, BadArgumentsGiveTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--pid"},
      {"--pid", "12x"},
      {"--pid", "-3"},
      {"--pid", "12", "--name", "mousepad"},
      {"--name", "mousepad", "--watch", "-1"},
      {"--name", "mousepad", "--watch", "soon"},
      {"--name", "mousepad", "--colour", "red"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {binary("tamsel-record")};
    argv.insert(argv.end(), args.begin(), args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    ProcessResult r = runProcess({argv});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, USAGE);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tamsel::e2e
