// tamsel-cu run directly: modes, usage, and the refusals that need no parent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

const std::string USAGE = "usage: tamsel-cu serve | permissions | identity\n";
const std::string SECRET(48, 'q');

TEST(HelperModesTest, UsageForAnythingButTheThreeModes) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"Serve"}, {"help"}, {""}}) {
    std::vector<std::string> argv = {binary("tamsel-cu")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = runProcess({argv});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, USAGE);
    EXPECT_EQ(r.out, "");
  }
}

TEST(HelperModesTest, UsageComesBeforeBackendErrors) {
  ProcessResult usage = runProcess({{binary("tamsel-cu-sim"), "bogus", "/no/such/scene.json"}});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "usage: tamsel-cu-sim serve | permissions | identity [SCENE]\n");
  ProcessResult backend = runProcess({{binary("tamsel-cu-sim"), "identity", "/no/such/scene.json"}});
  EXPECT_EQ(backend.status, 2);
  EXPECT_EQ(backend.err.rfind("tamsel-cu-sim: ", 0), 0u) << backend.err;
  EXPECT_EQ(backend.out, "");
}

TEST(HelperModesTest, OneLineModes) {
  ProcessResult perms = runProcess({{binary("tamsel-cu"), "permissions", "ignored"}});
  EXPECT_EQ(perms.status, 0);
  ASSERT_EQ(perms.lines().size(), 1u);
  auto p = perms.reply(0);
  EXPECT_EQ(p["ok"], true);
  EXPECT_TRUE(p["accessibility"].is_boolean());
  EXPECT_TRUE(p["screenRecording"].is_boolean());
  EXPECT_EQ(p.size(), 3u);

  ProcessResult id = runProcess({{binary("tamsel-cu"), "identity"}});
  EXPECT_EQ(id.status, 0);
  ASSERT_EQ(id.lines().size(), 1u);
  EXPECT_EQ(id.reply(0)["ok"], true);
  EXPECT_EQ(id.reply(0)["pid"], id.pid);
  EXPECT_FALSE(id.reply(0).contains("responsiblePid"));  // Linux has no responsibility lookup
  EXPECT_EQ(id.err, "");
}

TEST(HelperModesTest, ServeEndsCleanlyAtEndOfInput) {
  ProcessResult empty = runProcess({{binary("tamsel-cu"), "serve"}, {}, "", SECRET});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");
  // A last line without a newline is still answered.
  ProcessResult last =
      runProcess({{binary("tamsel-cu"), "serve"}, {}, R"({"cmd":"observe","id":4})", SECRET});
  EXPECT_EQ(last.status, 0);
  ASSERT_EQ(last.lines().size(), 1u);
  EXPECT_EQ(last.reply(0)["error"], "HANDSHAKE_REQUIRED");
  EXPECT_EQ(last.reply(0)["id"], 4);
}

TEST(HelperModesTest, WithoutSecretDescriptorEveryHelloFails) {
  ProcessResult r = runProcess({{binary("tamsel-cu"), "serve"},
                                {},
                                "{\"cmd\":\"observe\",\"id\":7}\n{\"cmd\":\"hello\",\"id\":8,\"secret\":\"" +
                                    SECRET + "\"}\n{\"cmd\":\"observe\",\"id\":9}\n"});
  EXPECT_EQ(r.status, 77);
  ASSERT_EQ(r.lines().size(), 2u);
  EXPECT_EQ(
      r.lines()[0],
      R"({"error":"HANDSHAKE_REQUIRED","id":7,"message":"this helper answers only the Tamsel process that started it","ok":false})");
  EXPECT_EQ(r.lines()[1],
            R"({"error":"HANDSHAKE_FAILED","id":8,"message":"not started by Tamsel","ok":false})");
}

TEST(HelperModesTest, RightSecretFromAnUnknownParentIsRefused) {
  // This test program is the starting process here, and it is no parent the helper accepts.
  ProcessResult r = runProcess({{binary("tamsel-cu"), "serve"},
                                {},
                                "{\"cmd\":\"hello\",\"id\":1,\"secret\":\"" + SECRET + "\"}\n",
                                SECRET + "\n"});
  EXPECT_EQ(r.status, 77);
  EXPECT_EQ(r.reply(0)["error"], "HANDSHAKE_FAILED");
  // Which refusal comes first depends on where the build tree lives: one that only root can change
  // is named; one under a folder anyone may write to (such as /tmp) fails the executable rule first.
  EXPECT_THAT(r.reply(0)["message"].get<std::string>(),
              ::testing::AnyOf("started by tamsel_e2e_tests, not Tamsel",
                               "the starting process is not validly signed"));
}

}  // namespace
}  // namespace tamsel::e2e
