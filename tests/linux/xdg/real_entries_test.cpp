// Discovery on this machine's own desktop entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "main/apps/app_discovery.h"
#include "platform/linux/xdg/app_search.h"
#include "platform/linux/workspace/x11_workspace.h"
#include "platform/linux/x11/clock.h"
#include "platform/linux/xdg/bundles.h"
#include "platform/platform.h"

namespace tamsel::linuxdesk {
namespace {

TEST(XdgRealEntriesTest, FindsTheInstalledCalculatorVerified) {
  const std::string entryPath = "/usr/share/applications/org.gnome.Calculator.desktop";
  struct stat st {};
  // The result depends on what is installed, so a machine without this entry skips the test
  // instead of failing it.
  if (stat(entryPath.c_str(), &st) != 0) GTEST_SKIP() << "gnome-calculator is not installed";

  auto x = std::make_shared<X11Connection>(":9753");  // running applications are not what is tested
  auto p = std::make_unique<platform::Platform>();
  p->workspace = makeX11Workspace(x);
  p->clock = makeX11Clock(x);
  p->appSearch = makeDesktopFileSearch();
  p->bundles = makeXdgBundles();
  platform::ScopedPlatform scope(std::move(p));

  Json reply = apps::discoverApps("calculator", std::nullopt, true, 12000, 200);
  const Json* calculator = nullptr;
  // The pointer refers into the reply, which must stay alive and unchanged for the checks below.
  for (const Json& c : reply["candidates"])
    if (c["path"] == entryPath) calculator = &c;
  ASSERT_TRUE(calculator) << reply.dump();
  EXPECT_EQ((*calculator)["bundleId"], "org.gnome.Calculator");
  EXPECT_EQ((*calculator)["verified"], true);
  // The full path, as the lookup of the entry's program on this machine gives it.
  EXPECT_EQ((*calculator)["exe"], "/usr/bin/gnome-calculator");
  std::set<std::string> kinds;
  for (const Json& s : (*calculator)["sources"]) kinds.insert(s["kind"]);
  // Both the walk of the folders and the indexed query must have named the entry. The other kinds
  // are not required here.
  EXPECT_TRUE(kinds.count("application_bundles") && kinds.count("spotlight")) << calculator->dump();
  // The folders of a real machine must fit within the limit of 12000 files and folders.
  EXPECT_EQ(reply["truncated"], false);
}

}  // namespace
}  // namespace tamsel::linuxdesk
