// Every program's command line: --help on standard output with exit 0,
// --version, usage errors on standard error with exit 2.
#include <gtest/gtest.h>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

// Runs the built programs with the same set of arguments and checks exit status, standard output
// and standard error. A Program entry supplies the expected usage text and the arguments that must
// be refused, and the parameterized test below runs once for an entry. A further test covers how
// tamsel-launch tells its options from the command to run.
struct Program {
  std::string name;
  std::string usage;        ///< the first line of --help and the whole usage error
  std::vector<std::string> badArgs;  ///< a usage error
};

// With empty badArgs the program is started without arguments, and that alone must be the usage
// error.
const std::vector<Program> PROGRAMS = {
    {"tamsel-cu", "usage: tamsel-cu serve | permissions | identity\n", {"Serve"}},
    {"tamsel-cu-sim", "usage: tamsel-cu-sim serve | permissions | identity [SCENE]\n", {}},
    {"tamsel-launch", "usage: tamsel-launch [--] <command> [args...]\n", {"-x", "sh"}},
    {"tamsel-parent",
     "usage: tamsel-parent [--script FILE] [--quiet] [--no-secret] [--wrong-secret] HELPER [ARGS...]\n",
     {"--bogus", "sh"}},
    {"tamsel-record", "usage: tamsel-record (--pid PID | --name NAME) [--watch SECONDS] [--out FILE]\n",
     {"--pid", "0"}},
    {"tamsel-mcp", "usage: tamsel-mcp [--sim SCENE]\n", {"--sim"}},
};

class CommandLineTest : public ::testing::TestWithParam<Program> {};

TEST_P(CommandLineTest, HelpVersionAndUsage) {
  const Program& p = GetParam();
  for (const char* help : {"--help", "-h"}) {
    ProcessResult r = runProcess({{binary(p.name), help}});
    EXPECT_EQ(r.status, 0) << help;
    // rfind with position 0 can match at the very start alone, so this tests for a prefix. The
    // usage text ends in a line break, so the first line has to match in full.
    EXPECT_EQ(r.out.rfind(p.usage, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  ProcessResult version = runProcess({{binary(p.name), "--version"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, p.name + " " + TAMSEL_VERSION + "\n");
  EXPECT_EQ(version.err, "");

  std::vector<std::string> argv = {binary(p.name)};
  argv.insert(argv.end(), p.badArgs.begin(), p.badArgs.end());
  ProcessResult usage = runProcess({argv});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, p.usage);
  EXPECT_EQ(usage.out, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLineTest, ::testing::ValuesIn(PROGRAMS),
                         [](const auto& info) {
                           // GoogleTest allows letters, digits and underscores in parameter names,
                           // so tamsel-cu-sim becomes tamsel_cu_sim.
                           std::string n = info.param.name;
                           for (char& c : n) c = c == '-' ? '_' : c;
                           return n;
                         });

TEST(CommandLineTest, LaunchRunsAProgramWhoseNameBeginsWithADash) {
  // A program called "-probe" on PATH only: without "--" it would be an option.
  std::string dir = ::testing::TempDir() + "launch-dash";
  // The probe prints "ran" and its arguments. The doubled backslashes leave \n for the shell's
  // printf to turn into line breaks.
  ProcessResult made = runProcess({{"/bin/sh", "-c",
                                    "mkdir -p '" + dir + "' && printf '#!/bin/sh\\necho ran \"$@\"\\n' > '" + dir +
                                        "/-probe' && chmod +x '" + dir + "/-probe'"}});
  ASSERT_EQ(made.status, 0) << made.err;
  // The environment's PATH names the probe's directory first; /usr/bin and /bin stay on it for
  // ordinary tools.
  ProcessResult r = runProcess({{binary("tamsel-launch"), "--", "-probe", "a"}, {"PATH=" + dir + ":/usr/bin:/bin"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ran a\n");
  // The same name without "--" is read as an option and refused, though a program of that name is
  // on PATH.
  ProcessResult option = runProcess({{binary("tamsel-launch"), "-probe"}, {"PATH=" + dir + ":/usr/bin:/bin"}});
  EXPECT_EQ(option.status, 2);
  // "--" ends the options but is no command itself, so nothing is left to run and the usage error
  // follows.
  ProcessResult nothing = runProcess({{binary("tamsel-launch"), "--"}});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.err, "usage: tamsel-launch [--] <command> [args...]\n");
}

}  // namespace
}  // namespace tamsel::e2e
