// "discover" names real running applications by their desktop entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include "main/apps/app_discovery.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

// Starts installed desktop programs and checks that discoverApps() reports each one as running
// under the expected desktop entry. Before that, xprop confirms that the window belongs to the
// started process and, where possible, that the expected entry matches the application's
// registered id. The table's paths are thus checked independently of the discovery code.
class XdgDiscoveryTest : public LinuxPlatformFixture<> {
 protected:
  XdgDiscoveryTest() : LinuxPlatformFixture({.trust = false}) {}
};

TEST_F(XdgDiscoveryTest, RunningApplicationsAreMatchedToTheirEntries) {
  struct Case {
    const char* program;
    const char* query;
    const char* entry;
  } cases[] = {
      {"mousepad", "mousepad", "/usr/share/applications/org.xfce.mousepad.desktop"},
      {"gnome-calculator", "calculator", "/usr/share/applications/org.gnome.Calculator.desktop"},
      {"gtk3-widget-factory", "widget", "/usr/share/applications/gtk3-widget-factory.desktop"},
  };
  for (const Case& c : cases) {
    if (!commandOutput(std::string("command -v ") + c.program)) {
      // A missing program is a failure, but the loop goes on, so the other programs are still
      // tested.
      ADD_FAILURE() << c.program << " is not installed";
      continue;
    }
    auto app = DesktopApp::start(c.program);
    ASSERT_TRUE(app) << c.program;
    unsigned long window = app->waitForWindow();
    ASSERT_NE(window, 0u) << c.program;
    // The independent reader: the window xprop sees belongs to the process started.
    auto pidLine = commandOutput("xprop -id " + std::to_string(window) + " _NET_WM_PID");
    ASSERT_TRUE(pidLine) << c.program;
    EXPECT_NE(pidLine->find("= " + std::to_string(app->pid())), std::string::npos) << *pidLine;

    // Where the application registered the id of an installed entry, it is that entry.
    auto appId = commandOutput("xprop -id " + std::to_string(window) + " _GTK_APPLICATION_ID");
    if (appId && appId->find(" = \"") != std::string::npos) {
      // The marker is four characters long, so the id starts at + 4 and ends before the next
      // quote: = "org.gnome.Calculator" yields org.gnome.Calculator.
      std::string id = appId->substr(appId->find(" = \"") + 4);
      id = id.substr(0, id.find('"'));
      // An id without an entry file of that name proves nothing about the table, so it is passed
      // over.
      if (access(("/usr/share/applications/" + id + ".desktop").c_str(), F_OK) == 0) {
        EXPECT_EQ(std::string(c.entry), "/usr/share/applications/" + id + ".desktop") << *appId;
      }
    }

    Json reply = apps::discoverApps(c.query, std::nullopt, true, 12000, 200);
    // Points into reply, which has to stay alive and unchanged while found is used.
    const Json* found = nullptr;
    for (const Json& cand : reply["candidates"])
      if (cand["path"] == c.entry) found = &cand;
    ASSERT_TRUE(found) << c.program << ": " << reply.dump();
    // The running source must come first among the candidate's sources.
    EXPECT_EQ((*found)["sources"][0], (Json{{"kind", "running"}, {"entryPath", c.entry}})) << found->dump();
    EXPECT_EQ((*found)["verified"], true) << found->dump();
    EXPECT_EQ(reply["sources"][0], (Json{{"kind", "running"}, {"status", "complete"}}));
  }
}

}  // namespace
}  // namespace tamsel::desktoptest
