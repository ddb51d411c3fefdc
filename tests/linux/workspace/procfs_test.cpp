// Executable paths, command names and PATH lookups from /proc.
#include "platform/linux/workspace/procfs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamsel::linuxdesk {
namespace {

TEST(WorkspaceProcfsTest, DescribesTheOwnProcess) {
  auto exe = executablePath(getpid());
  ASSERT_TRUE(exe);
  EXPECT_EQ(baseName(*exe), "tamsel_linux_unit_tests");
  EXPECT_EQ(commandName(getpid()), baseName(*exe).substr(0, 15));  // the kernel keeps 15 bytes
  EXPECT_TRUE(processRunning(getpid()));
}

TEST(WorkspaceProcfsTest, EndedProcessesAreNotRunning) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Not yet reaped: a zombie has ended all the same.
  for (int i = 0; i < 200 && processRunning(child); ++i) usleep(5000);
  EXPECT_FALSE(processRunning(child));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(processRunning(child));
  for (platform::Pid bad : {0, -1}) {
    EXPECT_FALSE(processRunning(bad));
    EXPECT_EQ(executablePath(bad), std::nullopt);
    EXPECT_EQ(commandName(bad), std::nullopt);
  }
}

TEST(WorkspaceProcfsTest, BaseNameIsTheLastComponent) {
  EXPECT_EQ(baseName("/usr/bin/gedit"), "gedit");
  EXPECT_EQ(baseName("gedit"), "gedit");
  EXPECT_EQ(baseName("/"), "");
}

}  // namespace
}  // namespace tamsel::linuxdesk
