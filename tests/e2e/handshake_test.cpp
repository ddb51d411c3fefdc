// The real handshake and parent check: tamsel-cu started by tamsel-parent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the parent program with its own options first and the helper's command line after them. The
// input goes to the parent's standard input, and no secret is given here, unlike in tests that
// start the helper directly.
ProcessResult throughParent(std::vector<std::string> parentArgs, const std::string& input,
                            std::vector<std::string> env = {},
                            const std::string& parent = binary("tamsel-parent")) {
  std::vector<std::string> argv = {parent};
  argv.insert(argv.end(), parentArgs.begin(), parentArgs.end());
  return runProcess({argv, env, input});
}

TEST(HandshakeTest, AcceptedParentGetsCapabilitiesDirectAndThroughLauncher) {
  for (bool launched : {false, true}) {
    SCOPED_TRACE(launched ? "through tamsel-launch" : "direct");
    std::vector<std::string> args = {"--quiet"};
    if (launched) args.push_back(binary("tamsel-launch"));
    args.insert(args.end(), {binary("tamsel-cu"), "serve"});
    ProcessResult r = throughParent(args, "{\"cmd\":\"identity\",\"id\":1}\n{\"cmd\":\"hello\",\"id\":2}\n");
    EXPECT_EQ(r.status, 0);
    // Two requests go in but three lines come out: the first, with the capabilities, answers the
    // handshake that precedes the test's input. Replies to the test's own requests therefore start
    // at index 1.
    ASSERT_EQ(r.lines().size(), 3u) << r.out << r.err;
    EXPECT_EQ(r.reply(0)["ok"], true);
    EXPECT_EQ(r.reply(0)["capabilities"].size(), 10u);
    EXPECT_EQ(r.reply(1)["ok"], true);
    EXPECT_TRUE(r.reply(1)["pid"].is_number_integer());
    // Once the handshake is done, a further hello is an unknown command rather than a second
    // chance to authenticate.
    EXPECT_EQ(r.reply(2)["error"], "UNKNOWN_COMMAND");
    EXPECT_EQ(r.out.find(" secret"), std::string::npos);
  }
}

TEST(HandshakeTest, WrongOrMissingSecretExits77) {
  for (const char* option : {"--wrong-secret", "--no-secret"}) {
    SCOPED_TRACE(option);
    ProcessResult r =
        throughParent({"--quiet", option, binary("tamsel-cu"), "serve"}, "{\"cmd\":\"identity\"}\n");
    EXPECT_EQ(r.status, 77);
    // The identity request gets no line of its own; the refusal, with id 0, is the only output
    // before the exit.
    ASSERT_EQ(r.lines().size(), 1u);
    EXPECT_EQ(r.lines()[0],
              R"({"error":"HANDSHAKE_FAILED","id":0,"message":"not started by Tamsel","ok":false})");
  }
}

TEST(HandshakeTest, ParentCheckRefusals) {
  fs::path dir = fs::temp_directory_path() / ("tamsel-e2e-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Copies in a folder under the world-writable temporary folder: anyone could have put them there.
  for (const char* name : {"other-parent", "tamsel", "Electron"})
    fs::copy_file(binary("tamsel-parent"), dir / name, fs::copy_options::overwrite_existing);
  // One way of starting the helper. The message decides which outcome is expected: with text, exit
  // status 77 and exactly that refusal; empty, an accepted handshake and status 0.
  struct Case {
    const char* name;
    std::string parent;
    std::vector<std::string> before;  // parent options before HELPER
    std::vector<std::string> env;
    std::string message;  // empty: accepted
  };
  // The three copies are the same binary as the accepted parent, so only their location and name
  // differ, and the names tamsel and Electron do not help them. The environment cases come in
  // pairs: ELECTRON_RUN_AS_NODE counts only when it is not empty, and NODE_OPTIONS is judged by
  // its content, so a memory limit passes where --inspect-brk does not.
  const Case cases[] = {
      {"other program",
       (dir / "other-parent").string(),
       {},
       {},
       "the starting process is not validly signed"},
      {"copy named tamsel", (dir / "tamsel").string(), {}, {}, "the starting process is not validly signed"},
      {"copy named Electron",
       (dir / "Electron").string(),
       {},
       {},
       "the starting process is not validly signed"},
      {"remote debugging",
       binary("tamsel-parent"),
       {"--remote-debugging-port=9222"},
       {},
       "the starting process accepts a remote debugger"},
      {"node mode",
       binary("tamsel-parent"),
       {},
       {"ELECTRON_RUN_AS_NODE=1"},
       "the starting process runs as Node"},
      {"empty node mode", binary("tamsel-parent"), {}, {"ELECTRON_RUN_AS_NODE="}, ""},
      {"preloaded code",
       binary("tamsel-parent"),
       {},
       {"NODE_OPTIONS=--inspect-brk"},
       "the starting process loads extra code (NODE_OPTIONS)"},
      {"harmless node options", binary("tamsel-parent"), {}, {"NODE_OPTIONS=--max-old-space-size=4096"}, ""},
      {"inspector",
       binary("tamsel-parent"),
       {"--inspect=9229"},
       {},
       "the starting process runs a Node inspector"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.before;
    // The case's options stand before the helper's path, so they belong to the command line of the
    // parent, which is the process being checked.
    args.insert(args.end(), {"--quiet", binary("tamsel-cu"), "serve"});
    ProcessResult r = throughParent(args, "", c.env, c.parent);
    // The input is empty, so the single line is the outcome of the handshake itself.
    ASSERT_EQ(r.lines().size(), 1u) << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.reply(0)["ok"], true);
    } else {
      EXPECT_EQ(r.status, 77);
      EXPECT_EQ(
          r.reply(0),
          nlohmann::json({{"id", 0}, {"ok", false}, {"error", "HANDSHAKE_FAILED"}, {"message", c.message}}));
    }
  }
  fs::remove_all(dir);
}

// A system program no user can have changed passes the file rule and meets the name rule.
TEST(HandshakeTest, TrustedProgramOfAnotherNameIsNamed) {
  // The same secret goes into the hello and onto descriptor 3, so the refusal can only be about
  // the parent.
  const std::string secret(40, 'q');
  // The helper's path arrives as $0. The trailing exit keeps the shell from replacing itself with
  // its last command, which would make this test program the helper's parent instead of the shell.
  ProcessSpec spec({"/bin/sh", "-c", "\"$0\" serve; exit $?", binary("tamsel-cu")}, {},
                   "{\"cmd\":\"hello\",\"id\":1,\"secret\":\"" + secret + "\"}\n", secret + "\n");
  ProcessResult r = runProcess(spec);
  EXPECT_EQ(r.status, 77);
  // /bin/sh is often a symbolic link, and the message names the resolved file: where it leads to
  // dash, the text is "started by dash, not Tamsel".
  std::string shell = fs::canonical("/bin/sh").filename().string();
  EXPECT_EQ(r.reply(0)["message"], "started by " + shell + ", not Tamsel");
}

}  // namespace
}  // namespace tamsel::e2e
