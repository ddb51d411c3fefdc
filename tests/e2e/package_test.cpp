// The Debian package: its file list, owners and modes, and the installed
// tree at work: tamsel-mcp finds its helpers and passes their parent check.
#include <gtest/gtest.h>
#include <unistd.h>


#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/e2e/process_runner.h"
#include "tests/support/root_only_folder.h"

namespace tamsel::e2e {
namespace {

using nlohmann::json;

const std::string BUILD = TAMSEL_BUILD_DIR;

// Builds the package once for all tests of this file.
class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each test runs in a process of its own, maybe beside the others.
    outDir_ = BUILD + "/package-test-" + std::to_string(::getpid());
    ProcessResult made = runProcess({{"/bin/sh", "-c",
                                      "rm -rf '" + outDir_ + "' && '" TAMSEL_CPACK "' --config '" + BUILD +
                                          "/CPackConfig.cmake' -B '" + outDir_ + "' >/dev/null && ls '" + outDir_ +
                                          "'/*.deb"}});
    made_ = made.status == 0;
    packageLog_ = made.out + made.err;
    if (made_) deb_ = made.lines().at(0);
  }

  static void TearDownTestSuite() {
    runProcess({{"/bin/rm", "-rf", outDir_, copyDir()}});
  }

  void SetUp() override { ASSERT_TRUE(made_) << packageLog_; }

  /// Under /tmp, writable by everyone; one per test process, as outDir_ is.
  static std::string copyDir() { return ::testing::TempDir() + "tamsel-package-copy-" + std::to_string(::getpid()); }

  /// The tree of the package unpacked under `root`, owners and modes kept.
  static void unpackInto(const std::string& root) {
    ProcessResult r = runProcess(
        {{"/bin/sh", "-c", "rm -rf '" + root + "' && mkdir -p '" + root + "' && dpkg-deb -x '" + deb_ + "' '" + root + "'"}});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  static inline bool made_ = false;
  static inline std::string outDir_, deb_, packageLog_;
};

TEST_F(PackageTest, FilesAreWhereTheyBelongAndOwnedByRoot) {
  ProcessResult list = runProcess({{"/usr/bin/dpkg-deb", "-c", deb_}});
  ASSERT_EQ(list.status, 0) << list.err;
  std::map<std::string, std::string> modes;  // file path -> mode string
  for (const auto& line : list.lines()) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    fields >> mode >> owner >> size >> date >> time >> path;
    EXPECT_EQ(owner, "root/root") << line;
    EXPECT_EQ(mode[5], '-') << "group-writable: " << line;
    EXPECT_EQ(mode[8], '-') << "world-writable: " << line;
    if (mode[0] == '-') modes[path] = mode;
  }
  const std::map<std::string, std::string> expected = {
      {"./usr/bin/tamsel-mcp", "-rwxr-xr-x"},
      {"./usr/bin/tamsel-record", "-rwxr-xr-x"},
      {"./usr/lib/tamsel/tamsel-cu", "-rwxr-xr-x"},
      {"./usr/lib/tamsel/tamsel-cu-sim", "-rwxr-xr-x"},
      {"./usr/lib/tamsel/tamsel-launch", "-rwxr-xr-x"},
      {"./usr/share/doc/tamsel/README.md", "-rw-r--r--"},
      {"./usr/share/doc/tamsel/agents.md", "-rw-r--r--"},
      {"./usr/share/doc/tamsel/capture-example.png", "-rw-r--r--"},
      {"./usr/share/doc/tamsel/linux.md", "-rw-r--r--"},
      {"./usr/share/doc/tamsel/protocol.md", "-rw-r--r--"},
      {"./usr/share/doc/tamsel/scenes.md", "-rw-r--r--"},
      {"./usr/share/man/man1/tamsel-cu.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/tamsel-launch.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/tamsel-mcp.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/tamsel-record.1.gz", "-rw-r--r--"},
  };
  EXPECT_EQ(modes, expected);
  ProcessResult info = runProcess({{"/usr/bin/dpkg-deb", "-f", deb_, "Package", "Version"}});
  EXPECT_EQ(info.out, std::string("Package: tamsel\nVersion: ") + TAMSEL_VERSION + "\n");
}

// What an MCP host sees of the installed server: the apps tool answered.
json appsThroughInstalledServer(const std::string& root, const std::vector<std::string>& extra, ProcessResult* run) {
  std::vector<std::string> argv = {root + "/usr/bin/tamsel-mcp"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  *run = runProcess({argv, {}, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"apps"}})" "\n"});
  if (run->status != 0 || run->lines().size() != 1) return nullptr;
  return run->reply(0);
}

TEST_F(PackageTest, InstalledServerIsAnAcceptedParentOfItsHelpers) {
  if (::geteuid() != 0) GTEST_SKIP() << "unpacking with root-owned files needs root";
  // Root-owned folders that no other user may write, up to the top.
  std::string folder = testsupport::rootOnlyFolder(outDir_);
  if (folder.empty()) GTEST_SKIP() << "no folder here is writable by root alone";
  std::string root = folder + "/root";
  testsupport::RootOnlyFolderRemoved removed{folder, outDir_};
  unpackInto(root);
  ProcessResult run;
  json sim = appsThroughInstalledServer(root, {"--sim", std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes/text_editor.json"}, &run);
  ASSERT_TRUE(sim.is_object()) << run.err << run.out;
  EXPECT_EQ(sim["result"]["structuredContent"]["apps"][0]["name"], "Scribe");
  // The real helper checks the file itself: without a display it still
  // answers, so the hello passed.
  json real = appsThroughInstalledServer(root, {}, &run);
  ASSERT_TRUE(real.is_object()) << run.err << run.out;
  EXPECT_EQ(real["result"]["isError"], false) << real;
}

TEST_F(PackageTest, ACopyInAFolderOthersMayWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "unpacking with root-owned files needs root";
  std::string root = copyDir();
  unpackInto(root);
  ProcessResult run;
  json real = appsThroughInstalledServer(root, {}, &run);
  EXPECT_EQ(run.status, 77) << run.out;
  EXPECT_NE(run.err.find("tamsel-cu refused the handshake: HANDSHAKE_FAILED"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tamsel::e2e
