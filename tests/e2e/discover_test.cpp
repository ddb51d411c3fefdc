// "discover" through the simulated helper binary and a scene file.
#include <gtest/gtest.h>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

TEST(DiscoverTest, AnswersCandidatesAndRefusesABadQuery) {
  // The blanks around "viewer" must not prevent a match. The doubled backslash in the second query
  // leaves an escape that is valid JSON and becomes a tab only when parsed, so it is the query
  // that is refused and not the request line.
  std::string input =
      "{\"cmd\":\"discover\",\"id\":1,\"query\":\" viewer \"}\n"
      "{\"cmd\":\"discover\",\"id\":2,\"query\":\"a\\tb\"}\n"
      "{\"cmd\":\"discover\",\"id\":3,\"query\":\"preferences\"}\n";
  ProcessResult r = runProcess({{binary("tamsel-parent"), "--quiet", binary("tamsel-cu-sim"), "serve",
                                 std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes/installed_apps.json"},
                                {},
                                input});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines().size(), 4u) << r.out << r.err;

  auto viewer = r.reply(1);
  EXPECT_EQ(viewer["ok"], true);
  ASSERT_EQ(viewer["candidates"].size(), 1u) << viewer;
  // The displayed name does not contain the query; the path and the executable do.
  EXPECT_EQ(viewer["candidates"][0]["name"], "Betrachter");
  EXPECT_EQ(viewer["candidates"][0]["path"], "/Applications/Utilities/Viewer.app");
  EXPECT_EQ(viewer["candidates"][0]["exe"], "/Applications/Utilities/Viewer.app/Contents/MacOS/Viewer");
  EXPECT_EQ(viewer["candidates"][0]["verified"], true);
  // A folder that cannot be read is reported with its source, while the request as a whole still
  // succeeds.
  EXPECT_EQ(viewer["sources"][2]["reason"], "/System/Library/CoreServices/Locked: permission denied");

  auto bad = r.reply(2);
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["error"], "FAILED");
  EXPECT_EQ(bad["message"], "query must contain 1\u2013256 characters without control characters");

  // The refused query before this one does not end the session. A candidate that is not verified
  // is still listed, only marked as such.
  auto prefs = r.reply(3);
  ASSERT_EQ(prefs["candidates"].size(), 1u) << prefs;
  EXPECT_EQ(prefs["candidates"][0]["verified"], false);
}

}  // namespace
}  // namespace tamsel::e2e
