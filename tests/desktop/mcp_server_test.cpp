// tamsel-mcp over a real application, driven by the reference MCP SDK's
// client: observe and press a check box; pyatspi reads the new state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"
#include "tests/support/root_only_folder.h"

namespace tamsel::desktoptest {
namespace {

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class McpServerDesktopTest : public LinuxPlatformFixture<::testing::Test> {
 protected:
  McpServerDesktopTest() : LinuxPlatformFixture({.pyatspi = true}) {}

  /// The check state pyatspi reads for the labelled control (check box or toggle button).
  std::optional<std::string> checked(platform::Pid pid, const std::string& label) {
    for (const char* role : {"'check box'", "'toggle button'"}) {
      auto out = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_probe.py " +
                               std::to_string(pid) + " checked " + role + " " + shellQuoted(label) + " 2>/dev/null");
      if (!out) continue;
      if (!out->empty() && out->back() == '\n') out->pop_back();
      return out;
    }
    return std::nullopt;
  }
};

TEST_F(McpServerDesktopTest, ReferenceSdkClientPressesACheckBox) {
  std::string sdk = std::string(TAMSEL_BUILD_DIR) + "/mcp-sdk";
  if (::access("/usr/bin/node", X_OK) != 0 ||
      ::access((sdk + "/node_modules/@modelcontextprotocol/sdk").c_str(), F_OK) != 0) {
    GTEST_SKIP() << "no MCP SDK: run scripts/install-mcp-sdk.sh " << TAMSEL_BUILD_DIR;
  }
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(), 0u);
  // The server must be a parent the helper accepts: its files where only
  // root may write, up to the top (a clone under /tmp is not).
  std::string bin = testsupport::rootOnlyFolder(TAMSEL_BIN_DIR);
  if (bin.empty()) GTEST_SKIP() << "no folder here is writable by root alone";
  testsupport::RootOnlyFolderRemoved removed{bin, TAMSEL_BIN_DIR};
  if (bin != TAMSEL_BIN_DIR) {
    for (const char* program : {"tamsel-mcp", "tamsel-cu"})
      std::filesystem::copy_file(std::string(TAMSEL_BIN_DIR) + "/" + program, bin + "/" + program);
  }
  // Kept in the build for reading after the run.
  std::string transcript = std::string(TAMSEL_BUILD_DIR) + "/mcp-desktop-transcript.txt";
  auto out = commandOutput("/usr/bin/node " TAMSEL_SOURCE_DIR "/tests/mcp/mcp_session.mjs " + shellQuoted(sdk) +
                           " desktop " + shellQuoted(transcript) + " pid=" + std::to_string(app->pid()) + " -- " +
                           shellQuoted(bin + "/tamsel-mcp"));
  std::ifstream in(transcript);
  std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(out && !out->empty()) << "the session failed; transcript:\n" << messages;
  auto pressed = nlohmann::json::parse(*out, nullptr, false);
  ASSERT_TRUE(pressed.is_object()) << *out;
  const std::string label = pressed["label"];
  ASSERT_TRUE(pressed["checked"].is_boolean()) << *out;
  const std::string expected = pressed["checked"] == true ? "0" : "1";
  EXPECT_TRUE(eventually([&] { return checked(app->pid(), label) == expected; }, 5))
      << "pyatspi reads " << checked(app->pid(), label).value_or("nothing") << " for " << label;
}

}  // namespace
}  // namespace tamsel::desktoptest
