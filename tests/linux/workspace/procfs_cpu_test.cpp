// Processor time read from a fake /proc.
#include "platform/linux/workspace/procfs_cpu.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tamsel::linuxdesk {
namespace {

// A /proc of one process whose stat line is `line`.
std::string procWith(const std::string& line) {
  char folder[] = "/tmp/tamsel-proc-XXXXXX";
  std::string root = mkdtemp(folder);
  mkdir((root + "/42").c_str(), 0700);
  std::ofstream(root + "/42/stat") << line;
  return root;
}

TEST(ProcfsCpuTest, UserAndSystemTicksFollowTheCommandName) {
  const struct {
    const char* line;
    std::optional<long long> ticks;
  } cases[] = {
      {"42 (gtk3-demo) S 1 42 42 0 -1 4194304 900 0 3 0 120 30 0 0 20 0 4 0 100 0 0", 150},
      // A name may hold spaces and parentheses of its own.
      {"42 (a (b) c) R 1 42 42 0 -1 4194304 900 0 3 0 7 5 0 0 20 0 4 0 100 0 0", 12},
      {"42 (cut short) S 1 42", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string root = procWith(c.line);
    EXPECT_EQ(cpuTicksOf(42, root), c.ticks);
    std::system(("rm -rf '" + root + "'").c_str());
  }
  EXPECT_EQ(cpuTicksOf(43, "/nonexistent"), std::nullopt);
}

TEST(ProcfsCpuTest, TheOwnProcessHasTicks) { EXPECT_TRUE(cpuTicksOf(getpid()).has_value()); }

}  // namespace
}  // namespace tamsel::linuxdesk
