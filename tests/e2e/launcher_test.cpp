// tamsel-launch: usage, failures, and that the command gets everything unchanged.
#include <gtest/gtest.h>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

// Runs the launcher as a child process and checks its exit status and exact output: 2 with the
// usage line when no command is named, 127 when the command cannot start, otherwise the command's
// own status, with the note built here ahead of a start error.
std::string disclaimNote(const std::string& command) {
  return "tamsel-launch: this Linux cannot disclaim responsibility; starting " + command + " as before\n";
}

TEST(LauncherTest, UsageWithoutCommand) {
  ProcessResult r = runProcess({{binary("tamsel-launch")}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage: tamsel-launch [--] <command> [args...]\n");
  EXPECT_EQ(r.out, "");
}

TEST(LauncherTest, MissingProgram) {
  ProcessResult r = runProcess({{binary("tamsel-launch"), "no-such-program-here", "x"}});
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err, disclaimNote("no-such-program-here") +
                       "tamsel-launch: cannot start no-such-program-here: No such file or directory\n");
}

TEST(LauncherTest, CommandGetsArgumentsEnvironmentAndDirectory) {
  // After sh -c and its script, the next argument becomes $0, so "zero" is printed first, and the
  // empty argument shows as []. The text read from descriptor 3 follows the directory without a
  // separator, hence "/tmpthrough fd 3".
  ProcessResult r =
      runProcess({{binary("tamsel-launch"), "sh", "-c",
                   R"sh(printf '[%s]' "$0" "$@"; printf '|%s|%s' "$LAUNCH_PROBE" "$(pwd)"; cat <&3)sh",
                   "zero", "a b", "", "c"},
                  {"LAUNCH_PROBE=seen"},
                  "",
                  "through fd 3",
                  "/tmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[zero][a b][][c]|seen|/tmpthrough fd 3");
  EXPECT_EQ(r.err, disclaimNote("sh"));
}

TEST(LauncherTest, ExitStatusIsTheCommands) {
  ProcessResult r = runProcess({{binary("tamsel-launch"), "/bin/sh", "-c", "exit 5"}});
  EXPECT_EQ(r.status, 5);
}

}  // namespace
}  // namespace tamsel::e2e
