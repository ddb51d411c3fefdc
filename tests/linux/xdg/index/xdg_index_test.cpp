// The Linux backend's discovery against a private tree of small desktop
// entries (tests/linux/xdg/index/private_xdg_main.cpp lists them).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "main/apps/app_discovery.h"
#include "platform/linux/xdg/app_search.h"
#include "platform/linux/workspace/x11_workspace.h"
#include "platform/linux/x11/clock.h"
#include "platform/linux/xdg/bundles.h"
#include "platform/linux/xdg/desktop_entries.h"
#include "platform/platform.h"
#include "tests/linux/xdg/index/private_xdg_tree.h"

namespace tamsel::linuxdesk {
namespace {

using testing::privateXdgTree;

// Runs each test on a platform built from the real Linux parts. The entries come from the tree
// that the test program's main function puts in place before the first test, and all tests share
// that tree, so a test that adds a file must remove it again.
class PrivateXdgTest : public ::testing::Test {
 protected:
  PrivateXdgTest() {
    const std::string nowhere = ":9753";  // no display: no running applications from X11
    auto x = std::make_shared<X11Connection>(nowhere);
    auto p = std::make_unique<platform::Platform>();
    p->workspace = makeX11Workspace(x);
    p->clock = makeX11Clock(x);
    p->appSearch = makeDesktopFileSearch();
    p->bundles = makeXdgBundles();
    // The scope takes the platform over and lives as long as the fixture, so
    // platform::workspace(), appSearch() and bundles() reach these parts throughout the test body.
    scope_ = std::make_unique<platform::ScopedPlatform>(std::move(p));
  }

  static std::string system(const std::string& file) { return privateXdgTree().systemApps + "/" + file; }
  static std::string user(const std::string& file) { return privateXdgTree().userApps + "/" + file; }

  std::unique_ptr<platform::ScopedPlatform> scope_;
};

// Picks the reply's own status record for one kind of source. A kind that is not there gives null
// JSON, so the comparison in the test fails instead of reading another record.
Json source(const Json& reply, const std::string& kind) {
  for (const Json& s : reply["sources"])
    if (s["kind"] == kind) return s;
  return nullptr;
}

// The shape of a record in a candidate's "sources": which finder named the entry and by what path.
// The reply's top-level "sources" hold a status instead.
Json entry(const char* kind, const std::string& path) { return Json{{"kind", kind}, {"entryPath", path}}; }

TEST_F(PrivateXdgTest, ReadsNamesProgramAndVersionOfAnEntry) {
  auto e = readDesktopEntry(system("org.example.Calc.desktop"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, "org.example.Calc");
  EXPECT_EQ(e->name, "Pocket Calc");
  // LANGUAGE is "de" in this program, so Name[de] is chosen. GenericName has no German form, and
  // its localized value falls back to the plain one.
  EXPECT_EQ(e->localizedName, "Taschenrechner");
  EXPECT_EQ(e->genericName, "Calculator");
  EXPECT_EQ(e->localizedGenericName, "Calculator");
  EXPECT_EQ(e->startupWMClass, "PocketCalc");
  // The program is the first word of Exec without the %U field code. The executable is that word
  // looked up on $PATH, here in the tree's bin folder.
  EXPECT_EQ(e->program, "pocket-calc");
  EXPECT_EQ(e->executable, privateXdgTree().bin + "/pocket-calc");
  // The entry format's "Version" is not the application's.
  EXPECT_EQ(e->version, "4.2");
  EXPECT_FALSE(e->hidden);

  // This Exec holds a quoted absolute path followed by %F: the quotes and the field code must both
  // go.
  EXPECT_EQ(readDesktopEntry(user("org.example.Viewer.desktop"))->executable,
            privateXdgTree().bin + "/viewer");
  EXPECT_TRUE(readDesktopEntry(user("org.example.Deleted.desktop"))->hidden);
  // The program name is still read when nothing on $PATH answers to it; only the executable stays
  // empty.
  auto gone = readDesktopEntry(system("org.example.Gone.desktop"));
  EXPECT_EQ(gone->program, "gone-tool");
  EXPECT_EQ(gone->executable, std::nullopt);
  EXPECT_EQ(readDesktopEntry(system("org.example.Link.desktop")), std::nullopt);
  EXPECT_EQ(readDesktopEntry(system("notes.txt")), std::nullopt);
  // The id is the path below the applications folder with slashes turned into dashes and the
  // suffix dropped: linked/calc-link.desktop becomes linked-calc-link.
  EXPECT_EQ(desktopId(system("linked/calc-link.desktop")), "linked-calc-link");
}

TEST_F(PrivateXdgTest, FindsTheEntryFromEveryKindOfName) {
  std::string calc = system("org.example.Calc.desktop");
  // In turn: part of the name, part of the German name in capitals, the id in lower case, the
  // program and the generic name. Case must not matter, and part of a name is enough.
  for (const char* query : {"pocket", "TASCHEN", "org.example.calc", "pocket-calc", "calculator"}) {
    Json reply = apps::discoverApps(query, std::nullopt, true, 12000, 200);
    const Json* found = nullptr;
    for (const Json& c : reply["candidates"]) {
      // The Settings entry runs the same program and may be listed too, so the entry is looked for
      // by path and not by position.
      if (c["path"] != calc) continue;
      EXPECT_EQ(found, nullptr) << query << ": listed twice";
      found = &c;
    }
    ASSERT_TRUE(found) << query << reply.dump();
    const Json& c = *found;
    EXPECT_EQ(c["path"], calc) << query;
    EXPECT_EQ(c["name"], "Taschenrechner") << query;
    EXPECT_EQ(c["bundleId"], "org.example.Calc") << query;
    EXPECT_EQ(c["verified"], true) << query;
    EXPECT_EQ(c["exe"], privateXdgTree().bin + "/pocket-calc") << query;
    EXPECT_EQ(c["version"], "4.2") << query;
    // The entry reached through the link and directly is one candidate.
    EXPECT_EQ(std::count(c["sources"].begin(), c["sources"].end(), entry("application_bundles", calc)), 1)
        << query;
  }
  Json reply = apps::discoverApps("Pocket Calc", std::nullopt, true, 12000, 200);
  // Each name appears once, sorted by bytes with capitals first. "Calculator" is both the generic
  // name and its localized form, yet it is listed a single time.
  EXPECT_EQ(reply["candidates"][0]["aliases"],
            (Json{"Calculator", "Pocket Calc", "Taschenrechner", "org.example.Calc", "pocket-calc"}));
  // The three finders that met this entry are merged into one candidate and keep this order.
  EXPECT_EQ(reply["candidates"][0]["sources"],
            Json::array({entry("launch_services", calc), entry("application_bundles", calc),
                         entry("spotlight", calc)}));
  // The status list names the sources in a fixed order. "running" counts as complete even though
  // there is no display to ask.
  EXPECT_EQ(reply["sources"], (Json::array({{{"kind", "running"}, {"status", "complete"}},
                                            {{"kind", "launch_services"}, {"status", "complete"}},
                                            {{"kind", "application_bundles"}, {"status", "complete"}},
                                            {{"kind", "spotlight"}, {"status", "complete"}}})));
}

TEST_F(PrivateXdgTest, HiddenEntriesAreGoneAndEntriesWithoutTheirProgramUnverified) {
  // The user's copy has the same id and Hidden=true, which takes the system's Deleted Tool away as
  // well.
  EXPECT_TRUE(apps::discoverApps("deleted", std::nullopt, true, 12000, 200)["candidates"].empty());
  Json gone = apps::discoverApps("gone", std::nullopt, true, 12000, 200);
  ASSERT_EQ(gone["candidates"].size(), 1u);
  EXPECT_EQ(gone["candidates"][0]["name"], "Gone Tool");
  // The entry is listed because its file exists, but gone-tool is not on $PATH, so it is
  // unverified and has no "exe" key at all.
  EXPECT_EQ(gone["candidates"][0]["verified"], false);
  EXPECT_FALSE(gone["candidates"][0].contains("exe"));
  // GIO's index leaves it out: only the walk names it.
  EXPECT_EQ(gone["candidates"][0]["sources"],
            Json::array({entry("application_bundles", system("org.example.Gone.desktop"))}));
  // A link entry is no application.
  EXPECT_TRUE(apps::discoverApps("tool link", std::nullopt, true, 12000, 200)["candidates"].empty());
}

TEST_F(PrivateXdgTest, AnEntryTheUsersCopyReplacesIsNotWalked) {
  Json reply = apps::discoverApps("viewer", std::nullopt, true, 12000, 200);
  std::string mine = user("org.example.Viewer.desktop");
  // The system's Photo Viewer would match this query too, as would the hidden Deleted Tool, which
  // runs the same program. Exactly one candidate shows that both were left out.
  ASSERT_EQ(reply["candidates"].size(), 1u) << reply.dump();
  EXPECT_EQ(reply["candidates"][0]["path"], mine);
  EXPECT_EQ(reply["candidates"][0]["name"], "My Viewer");
  EXPECT_EQ(reply["candidates"][0]["sources"],
            Json::array({entry("launch_services", mine), entry("application_bundles", mine),
                         entry("spotlight", mine)}));
  EXPECT_EQ(platform::appSearch().applicationsForIdentifier("org.example.Viewer").paths,
            std::vector<std::string>{mine});
}

TEST_F(PrivateXdgTest, LooksUpByIdNameAndProgram) {
  std::string calc = system("org.example.Calc.desktop");
  // Unlike the search, this lookup wants a whole name: "pocket" finds nothing, while "pocket-calc"
  // does. The id works with or without its suffix.
  const std::pair<const char*, std::optional<std::string>> byName[] = {
      {"Pocket Calc", calc},
      {"Taschenrechner", calc},
      {"org.example.Calc", calc},
      {"org.example.Calc.desktop", calc},
      {"pocket-calc", calc},
      {"pocket", std::nullopt},
      {"Deleted Tool", std::nullopt},
      // A program on $PATH without an entry is no application.
      {"sh", std::nullopt},
      {"viewer", user("org.example.Viewer.desktop")},
  };
  for (const auto& [name, expected] : byName)
    EXPECT_EQ(platform::workspace().fullPathForApplication(name), expected) << name;

  auto found = platform::appSearch().applicationsForIdentifier("org.example.Calc");
  EXPECT_EQ(found.paths, std::vector<std::string>{calc});
  EXPECT_EQ(found.error, 0);
  // The last id would lead to a real file if it were simply joined to the folder path, so it shows
  // that an id is not followed as a path. The empty id gives the same error as an unknown one.
  for (const char* id :
       {"org.example.Deleted", "org.example.Nothing", "", "../applications/org.example.Calc"}) {
    auto none = platform::appSearch().applicationsForIdentifier(id);
    EXPECT_TRUE(none.paths.empty()) << id;
    EXPECT_EQ(none.error, -10814) << id;
  }
}

TEST_F(PrivateXdgTest, TheEntryThatStartsTheApplicationComesBeforeItsModes) {
  const std::string plain = system("org.example.Tie.desktop");
  // All three entries have the name Tie and the program tie. Only the plain one has nothing but a
  // field code after the program; the others pass an option. Path order alone would put it last,
  // since "-" sorts before ".": Tie-Alt, Tie-Prefs, Tie.
  EXPECT_EQ(entryPathForName("Tie"), plain);
  EXPECT_EQ(entryPathForProgram("tie"), plain);
  EXPECT_EQ(platform::workspace().fullPathForApplication("tie"), plain);
  // Alike in GIO's score: the plain entry, then the modes by path.
  EXPECT_EQ(searchEntries("tie"), (std::vector<std::string>{plain, system("org.example.Tie-Alt.desktop"),
                                                            system("org.example.Tie-Prefs.desktop")}));
  Json reply = apps::discoverApps("tie", std::nullopt, true, 12000, 200);
  // Entries that share a name and a program stay separate candidates; only the same entry found
  // twice is merged.
  ASSERT_EQ(reply["candidates"].size(), 3u) << reply.dump();
  EXPECT_EQ(reply["candidates"][0]["path"], plain);
}

TEST_F(PrivateXdgTest, TenMissingRootsGiveTheFirstEightWarnings) {
  std::vector<std::string> roots;
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    roots.push_back(privateXdgTree().root + "/missing" + std::to_string(i));
    // Roots 0 to 7 are joined with "; " in the order given. Roots 8 and 9 must not show up in the
    // reason.
    if (i < 8) expected += (i ? "; missing root: " : "missing root: ") + roots.back();
  }
  Json s = source(apps::discoverApps("calc", roots, false, 12000, 200), "application_bundles");
  EXPECT_EQ(s, (Json{{"kind", "application_bundles"}, {"status", "unavailable"}, {"reason", expected}}));
}

TEST_F(PrivateXdgTest, TheWalkCountsEveryFileAndFolder) {
  // Home: 2 entries; system: linked/, its link, 9 entries and notes.txt.
  Json all = apps::discoverApps("calc", std::nullopt, false, 14, 200);
  // 2 and 12 make 14, so a limit equal to the count is not a cut, and 13 is. The system's Viewer
  // counts although the user's copy replaces it. A file added to the tree changes both limits
  // here.
  EXPECT_EQ(all["truncated"], false);
  Json cut = apps::discoverApps("calc", std::nullopt, false, 13, 200);
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_EQ(source(cut, "application_bundles")["reason"], "application enumeration limit reached");
}

TEST_F(PrivateXdgTest, AFifoNamedLikeAnEntryNeverBlocksDiscovery) {
  // GIO's index would wait for ever to read it: the index is left alone while it is there.
  std::string fifo = user("org.example.Fifo.desktop");
  // Opening a pipe for reading waits until something opens it for writing, and nothing here ever
  // does.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  Json reply = apps::discoverApps("calc", std::nullopt, true, 12000, 200);
  // Removed before the checks, because the tree is shared: a leftover pipe would be a fifteenth
  // item in the count test and keep the index shut for the call below.
  unlink(fifo.c_str());
  EXPECT_EQ(reply["candidates"][0]["path"], system("org.example.Calc.desktop"));
  // One unreadable entry makes the source partial, with its path in the reason; the others are
  // still read, as the calculator found above shows.
  EXPECT_EQ(source(reply, "launch_services"),
            (Json{{"kind", "launch_services"},
                  {"status", "partial"},
                  {"reason", "desktop entries not read: " + fifo + " is not a regular file"}}));
  EXPECT_EQ(
      source(reply, "spotlight"),
      (Json{{"kind", "spotlight"}, {"status", "unavailable"}, {"reason", "indexed query could not start"}}));
  EXPECT_EQ(source(reply, "application_bundles")["status"], "complete");

  // The refusal is not remembered: once the pipe is gone, the next call uses the index again.
  Json after = apps::discoverApps("calc", std::nullopt, true, 12000, 200);
  EXPECT_EQ(source(after, "spotlight")["status"], "complete");
}

TEST_F(PrivateXdgTest, MatchesRunningApplicationsToTheirEntries) {
  auto& bundles = platform::bundles();
  platform::RunningApp byClass;
  // Matches StartupWMClass=PocketCalc without regard to case.
  byClass.name = "pocketcalc";
  EXPECT_EQ(bundles.bundleLocation(byClass), system("org.example.Calc.desktop"));
  platform::RunningApp byExe;
  byExe.name = "Other";
  // The name says nothing here, so the executable decides. Settings runs the same file and comes
  // first in name order, yet the entry without options wins.
  byExe.executablePath = privateXdgTree().bin + "/pocket-calc";
  EXPECT_EQ(bundles.bundleLocation(byExe), system("org.example.Calc.desktop"));
  platform::RunningApp unknown;
  unknown.name = "Nothing";
  unknown.executablePath = "/usr/bin/true";
  EXPECT_EQ(bundles.bundleLocation(unknown), std::nullopt);

  // A process GIO launched from an entry names it in its environment.
  std::string viewer = user("org.example.Viewer.desktop");
  pid_t child = fork();
  if (child == 0) {
    setenv("GIO_LAUNCHED_DESKTOP_FILE", viewer.c_str(), 1);
    // GIO sets this to the pid of the process it launched, so that a descendant that merely
    // inherits the variables can be told apart. The pid survives execl, so the child can write its
    // own beforehand.
    setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", std::to_string(getpid()).c_str(), 1);
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    // Reached only if execl fails. Without it the child would go on as a second copy of the test
    // program.
    _exit(127);
  }
  ASSERT_GT(child, 0);
  platform::RunningApp launched;
  launched.pid = child;
  launched.name = "Unrelated";
  // The environment is readable once the child has exec'd.
  std::optional<std::string> found;
  // Up to 200 tries 10 ms apart, about 2 seconds, well within the child's 30 second sleep.
  for (int i = 0; i < 200 && !found; ++i) {
    found = bundles.bundleLocation(launched);
    if (!found) usleep(10000);
  }
  EXPECT_EQ(found, viewer);
  // The check above is an EXPECT, so the child is killed and reaped even when it fails.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace tamsel::linuxdesk
