/*
 * Checks application discovery against simulated scenes: a test loads a scene, runs the search
 * directly or through the command, and compares the candidates, the status of each source and the
 * truncation flag in the JSON reply. Many tests narrow the search to the folder walk by turning
 * the system sources off, or silence the walk with an empty list of roots, so that a result can be
 * traced to one source. Tests with tables of cases load a new scene for each case where the scene
 * is what varies.
 */
#include "main/apps/app_discovery.h"

#include <gtest/gtest.h>

#include "main/frame/dispatch.h"
#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::apps {
namespace {

using Roots = std::optional<std::vector<std::string>>;

// An empty list of roots: the walk has nothing to do and is complete.
const Roots kNoRoots = std::vector<std::string>{};

// Compared with the whole error text, so the wording and the en dash both matter.
const char* const kBadQuery = "query must contain 1\u2013256 characters without control characters";

class AppDiscoveryTest : public testing::SimTest {
 protected:
  // A fatal assertion leaves only the function it stands in: after a parse error this helper
  // returns without loading, and the calling test still goes on.
  void loadJson(const std::string& json) {
    std::string error;
    auto scene = sim::parseScene(json, &error);
    ASSERT_TRUE(scene) << error;
    load(*scene);
  }

  // Without roots the walk takes four default folders, which the missing-root reasons below spell
  // out; an empty list walks none. With `system` false the reply lists application_bundles as its
  // one source. The two limits bound the items looked at and the candidates collected.
  static Json discover(const std::string& query, Roots roots = std::nullopt, bool system = true,
                       long long maxEntries = 12000, long long maxCandidates = 200) {
    return discoverApps(query, roots, system, maxEntries, maxCandidates);
  }
};

// Gives null when the reply has no source of this kind, which equals none of the expected records.
Json source(const Json& reply, const std::string& kind) {
  for (const Json& s : reply["sources"])
    if (s["kind"] == kind) return s;
  return nullptr;
}

// Builds one item of a candidate's own source list: the kind of source and the path it reported,
// which for a link is the resolved one.
Json entry(const char* kind, const char* path) { return Json{{"kind", kind}, {"entryPath", path}}; }

// Keeps the reply's order, so comparing the result checks the order of candidates as well as their
// paths.
std::vector<std::string> paths(const Json& reply) {
  std::vector<std::string> out;
  for (const Json& c : reply["candidates"]) out.push_back(c["path"]);
  return out;
}

// ---- the query ----

TEST_F(AppDiscoveryTest, RefusesBlankLongAndControlQueriesBeforeReadingAnything) {
  // The second query is blank once trimmed, 257 letters are one too many, and \x7f is the DEL
  // control character. The tab and newline in the other two stand inside the text, where trimming
  // does not remove them.
  for (const std::string& q : {std::string(""), std::string(" \n\t "), std::string(257, 'a'),
                               std::string("a\tb"), std::string("no\x7f"), std::string("x\ny")}) {
    try {
      discover(q);
      ADD_FAILURE() << "accepted \"" << q << "\"";
    } catch (const DiscoveryError& e) {
      EXPECT_EQ(e.domain, "tamsel-discovery");
      EXPECT_EQ(e.code, 1);
      EXPECT_STREQ(e.what(), kBadQuery);
    }
  }
}

TEST_F(AppDiscoveryTest, AcceptsTrimmedQueriesCountedInCharacters) {
  loadJson(R"({"installed": [{"path": "/Applications/Notes.app", "name": "Notes"}]})");
  EXPECT_EQ(paths(discover("  Notes \n")), std::vector<std::string>{"/Applications/Notes.app"});
  // 256 characters of two bytes each are within the limit.
  std::string accents;
  for (int i = 0; i < 256; ++i) accents += "\u00e9";
  EXPECT_NO_THROW(discover(accents));
  // The upper limit itself is accepted; the test above refuses one letter more.
  EXPECT_NO_THROW(discover(std::string(256, 'a')));
}

TEST_F(AppDiscoveryTest, TheCommandAnswersTheReplyOrTheQueryError) {
  loadJson(R"({"installed": [{"path": "/Applications/Notes.app", "name": "Notes"}]})");
  Json reply = handle(Json{{"cmd", "discover"}, {"query", "notes"}});
  EXPECT_EQ(paths(reply), std::vector<std::string>{"/Applications/Notes.app"});
  EXPECT_EQ(reply["truncated"], false);
  // A missing or mistyped query is the empty one.
  for (const Json& request : {Json{{"cmd", "discover"}}, Json{{"cmd", "discover"}, {"query", 5}}}) {
    try {
      handle(request);
      ADD_FAILURE() << request;
    } catch (const std::exception& e) {
      // Caught by the general exception type, so only the text is checked here; the direct call in
      // the first test also checks domain and code.
      EXPECT_STREQ(e.what(), kBadQuery);
    }
  }
}

// ---- sources and merging ----

TEST_F(AppDiscoveryTest, OneBundleFromThreeSourcesIsOneCandidate) {
  loadJson(R"({
    "apps": [{"pid": 10, "name": "Notes", "bundleId": "com.example.notes",
              "bundlePath": "/Applications/Notes.app", "executablePath": "/Applications/Notes.app/Contents/MacOS/Notes"}],
    "installed": [{"path": "/Applications/Notes.app", "name": "Notes", "bundleId": "com.example.notes",
                   "executable": "/Applications/Notes.app/Contents/MacOS/Notes",
                   "info": {"CFBundleShortVersionString": "2.1"}}]
  })");
  // Part of the name is enough for the running, folder and index sources. The lookup wants a whole
  // name or identifier, so launch_services is missing from the candidate's sources although it
  // reports complete.
  Json reply = discover("note");
  ASSERT_EQ(reply["candidates"].size(), 1u);
  const char* path = "/Applications/Notes.app";
  EXPECT_EQ(reply["candidates"][0],
            (Json{{"name", "Notes"},
                  {"path", path},
                  {"bundleId", "com.example.notes"},
                  {"aliases", {"Notes", "com.example.notes"}},
                  {"verified", true},
                  {"exe", "/Applications/Notes.app/Contents/MacOS/Notes"},
                  {"version", "2.1"},
                  {"sources",
                   {entry("running", path), entry("application_bundles", path), entry("spotlight", path)}}}));
  // One of the four default roots exists in this scene, so the walk is partial; it would be
  // unavailable if none could be walked.
  EXPECT_EQ(reply["sources"],
            (Json::array({{{"kind", "running"}, {"status", "complete"}},
                          {{"kind", "launch_services"}, {"status", "complete"}},
                          {{"kind", "application_bundles"},
                           {"status", "partial"},
                           {"reason",
                            "missing root: /System/Applications; missing root: "
                            "/System/Library/CoreServices; missing root: /Users/tamsel/Applications"}},
                          {{"kind", "spotlight"}, {"status", "complete"}}})));
}

TEST_F(AppDiscoveryTest, TheIdentifierLookupMatchesThroughTheQueryItself) {
  // The lookup knows the bundle by an identifier none of its names contains.
  loadJson(R"({"installed": [{"path": "/Opt/Thing.app", "bundleId": "com.example.lookup",
                              "info": {"CFBundleIdentifier": "com.example.other", "CFBundleName": "Thing"}}]})");
  // The query is the complete identifier, and without roots the walk cannot find the bundle by its
  // file name, which leaves the lookup to supply it.
  Json reply = discover("com.example.lookup", kNoRoots);
  ASSERT_EQ(reply["candidates"].size(), 1u);
  // Aliases are ordered by bytes, so the capital T comes before the lower-case identifiers. Both
  // the lookup's identifier and the one in the bundle's info are kept.
  EXPECT_EQ(reply["candidates"][0]["aliases"], (Json{"Thing", "com.example.lookup", "com.example.other"}));
  EXPECT_EQ(reply["candidates"][0]["sources"], Json::array({entry("launch_services", "/Opt/Thing.app")}));
  // Nothing else names it; the index does not know the lookup's identifier.
  EXPECT_EQ(discover("lookup", kNoRoots)["candidates"].size(), 0u);
}

TEST_F(AppDiscoveryTest, TheLookupByNameAddsWhatTheWorkspaceKnows) {
  // The empty result list silences the index, so the candidate can come only from the lookup by
  // its exact name.
  loadJson(R"({"installed": [{"path": "/Opt/Mail.app", "name": "Mail"}], "appSearch": {"results": []}})");
  Json reply = discover("Mail", kNoRoots);
  ASSERT_EQ(reply["candidates"].size(), 1u);
  EXPECT_EQ(reply["candidates"][0]["sources"], Json::array({entry("launch_services", "/Opt/Mail.app")}));
}

TEST_F(AppDiscoveryTest, ALinkAndTheDirectPathAreOneCandidateUnderTheResolvedPath) {
  loadJson(R"({
    "installed": [{"path": "/Applications/Tools/Real.app", "name": "Real"}],
    "disk": {"/Applications/Alias.app": {"link": "Tools/Real.app"}}
  })");
  // The walk meets both the link and its target under /Applications. The link's relative target
  // resolves to the same bundle, so the two finds merge and one source entry remains.
  Json reply = discover("real", Roots{{"/Applications"}}, false);
  EXPECT_EQ(paths(reply), std::vector<std::string>{"/Applications/Tools/Real.app"});
  EXPECT_EQ(reply["candidates"][0]["sources"],
            Json::array({entry("application_bundles", "/Applications/Tools/Real.app")}));
  EXPECT_EQ(reply["sources"], Json::array({{{"kind", "application_bundles"}, {"status", "complete"}}}));
}

TEST_F(AppDiscoveryTest, MatchingFoldsCaseAndDiacriticsOrTakesTheExactPath) {
  loadJson(R"({"installed": [{"path": "/Applications/Préférences.app"},
                             {"path": "/Applications/Odd.app", "info": {"CFBundleName": "Other"}}]})");
  // Names match without regard to case or accents, so PREFERENCES finds Préférences. A path must
  // match exactly, and the lower-case spelling of Odd.app's path finds nothing.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"PREFERENCES", {"/Applications/Préférences.app"}},
      {"préf", {"/Applications/Préférences.app"}},
      {"/Applications/Odd.app", {"/Applications/Odd.app"}},
      {"/applications/odd.app", {}},
      {"nothing", {}},
  };
  for (const auto& [query, expected] : cases)
    EXPECT_EQ(paths(discover(query, Roots{{"/Applications"}}, false)), expected) << query;
}

// ---- candidate records ----

TEST_F(AppDiscoveryTest, TheNameIsTheFirstPresentNameKey) {
  // The expected order is localized display name, plain display name, localized name, plain name,
  // and last the file name without its extension. In the second case the plain display name
  // therefore beats the localized name.
  struct Case {
    const char* localized;
    const char* info;
    const char* name;
  } cases[] = {
      {R"({"CFBundleDisplayName": "Loc Display", "CFBundleName": "Loc"})",
       R"({"CFBundleDisplayName": "Display", "CFBundleName": "Plain"})", "Loc Display"},
      {R"({"CFBundleName": "Loc"})", R"({"CFBundleDisplayName": "Display", "CFBundleName": "Plain"})",
       "Display"},
      {R"({"CFBundleName": "Loc"})", R"({"CFBundleName": "Plain"})", "Loc"},
      {"{}", R"({"CFBundleName": "Plain"})", "Plain"},
      // A present but empty string counts; a value that is not a string does not.
      {"{}", R"({"CFBundleDisplayName": "", "CFBundleName": "Plain"})", ""},
      {R"({"CFBundleDisplayName": 7})", R"({"CFBundleName": "Plain"})", "Plain"},
      {"{}", "{}", "Zed Tool"},
  };
  for (const Case& c : cases) {
    // The file name stays the same in each case, so the query keeps finding the bundle whatever
    // its name keys say, even when the resulting name is empty.
    loadJson(std::string(R"({"installed": [{"path": "/Applications/Zed Tool.app", "localizedInfo": )") +
             c.localized + R"(, "info": )" + c.info + "}]}");
    Json reply = discover("zed tool", Roots{{"/Applications"}}, false);
    ASSERT_EQ(reply["candidates"].size(), 1u) << c.info;
    EXPECT_EQ(reply["candidates"][0]["name"], c.name) << c.localized << " " << c.info;
  }
}

TEST_F(AppDiscoveryTest, AliasesAreTheNonEmptyNameKeysSortedWithoutDuplicates) {
  loadJson(R"({"installed": [{"path": "/Applications/Viewer.app",
    "localizedInfo": {"CFBundleDisplayName": "Betrachter", "CFBundleName": ""},
    "info": {"CFBundleDisplayName": "Viewer", "CFBundleName": "Viewer", "CFBundleExecutable": "viewer-bin",
             "CFBundleIdentifier": "org.example.viewer", "CFBundleVersion": 3}}]})");
  Json c = discover("viewer", Roots{{"/Applications"}}, false)["candidates"][0];
  // The empty localized name is dropped and Viewer, given by two keys, appears once. Byte order
  // puts viewer-bin after org.example.viewer.
  EXPECT_EQ(c["aliases"], (Json{"Betrachter", "Viewer", "org.example.viewer", "viewer-bin"}));
  EXPECT_EQ(c["bundleId"], "org.example.viewer");
  // The version is the number 3 in this scene; a value that is not a string leaves the key out
  // altogether.
  EXPECT_FALSE(c.contains("version"));
}

TEST_F(AppDiscoveryTest, VersionAndIdentifierOnlyWhenStrings) {
  // A missing identifier is answered as an empty string, while a missing version has no key. The
  // short version is preferred, but in the second case it is a number, so the build version 120
  // takes its place.
  struct Case {
    const char* info;
    Json bundleId;
    Json version;  ///< null: absent
  } cases[] = {
      {R"({"CFBundleShortVersionString": "1.2", "CFBundleVersion": "120"})", "", "1.2"},
      {R"({"CFBundleShortVersionString": 1.2, "CFBundleVersion": "120"})", "", "120"},
      {R"({"CFBundleVersion": "120", "CFBundleIdentifier": "org.x"})", "org.x", "120"},
      {R"({"CFBundleIdentifier": 5})", "", nullptr},
      {"{}", "", nullptr},
  };
  for (const Case& c : cases) {
    loadJson(std::string(R"({"installed": [{"path": "/Applications/Tool.app", "info": )") + c.info + "}]}");
    Json got = discover("tool", Roots{{"/Applications"}}, false)["candidates"][0];
    EXPECT_EQ(got["bundleId"], c.bundleId) << c.info;
    // An absent key is turned into null here, so one comparison covers both presence and value.
    EXPECT_EQ(got.contains("version") ? got["version"] : Json(nullptr), c.version) << c.info;
  }
}

TEST_F(AppDiscoveryTest, VerifiedOnlyWithAnExecutableFile) {
  // The path of the executable is reported even when the file is missing, a folder or not
  // executable; `verified` alone tells these apart. With neither a location nor an executable key
  // there is no path to report.
  struct Case {
    const char* app;
    bool verified;
    Json exe;  ///< null: absent
  } cases[] = {
      {R"("executable": "/Applications/Tool.app/Contents/MacOS/tool")", true,
       "/Applications/Tool.app/Contents/MacOS/tool"},
      {R"("executable": "/Applications/Tool.app/tool", "executableState": "plain")", false,
       "/Applications/Tool.app/tool"},
      {R"("executable": "/Applications/Tool.app/tool", "executableState": "folder")", false,
       "/Applications/Tool.app/tool"},
      {R"("executable": "/Applications/Tool.app/tool", "executableState": "missing")", false,
       "/Applications/Tool.app/tool"},
      // Without the bundle's own location, the executable key names a file in the bundle's layout.
      {R"("info": {"CFBundleExecutable": "tool"}, "name": "Tool")", false,
       "/Applications/Tool.app/Contents/MacOS/tool"},
      {R"("name": "Tool")", false, nullptr},
  };
  for (const Case& c : cases) {
    loadJson(std::string(R"({"installed": [{"path": "/Applications/Tool.app", )") + c.app + "}]}");
    Json got = discover("tool", Roots{{"/Applications"}}, false)["candidates"][0];
    EXPECT_EQ(got["verified"], c.verified) << c.app;
    EXPECT_EQ(got.contains("exe") ? got["exe"] : Json(nullptr), c.exe) << c.app;
  }
  // The same derived path as in the table's fifth case, but now an executable file exists there,
  // which is enough to verify the bundle.
  loadJson(R"({"installed": [{"path": "/Applications/Tool.app", "info": {"CFBundleExecutable": "tool"}}],
               "disk": {"/Applications/Tool.app/Contents/MacOS/tool": "executable"}})");
  EXPECT_EQ(discover("tool", Roots{{"/Applications"}}, false)["candidates"][0]["verified"], true);
}

TEST_F(AppDiscoveryTest, TextThatIsNotUtf8NeverSpoilsTheReply) {
  sim::Scene scene;
  // The first bundle has the bad byte in its path and the second in its name. A path with a
  // replaced character would name another file, so the first is expected to be left out while the
  // second is kept.
  scene.installed = {sim::InstalledApp("/Applications/Bad\xff Tool.app"),
                     sim::InstalledApp("/Applications/Good Tool.app", "Good \xe9 Tool")};
  scene.installed[1].info["CFBundleShortVersionString"] = std::string("1\xff");
  sim::AppSpec app(7, "Caf\xe9 Tool");
  app.path("/Applications/Good Tool.app");
  scene.app(app);
  load(scene);
  Json reply = discover("tool");
  // Serialising comes first, because an ill-formed byte left anywhere in the reply would show as
  // an exception here.
  EXPECT_NO_THROW(reply.dump());
  EXPECT_EQ(paths(reply), std::vector<std::string>{"/Applications/Good Tool.app"});
  EXPECT_EQ(reply["candidates"][0]["name"], "Good \ufffd Tool");
  EXPECT_EQ(reply["candidates"][0]["version"], "1\ufffd");
  // The running application adds its repaired name as an alias, next to the file name and the
  // repaired bundle name. Good Tool sorts first of the last two because T is a lower byte than the
  // start of U+FFFD.
  EXPECT_EQ(reply["candidates"][0]["aliases"], (Json{"Caf\ufffd Tool", "Good Tool", "Good \ufffd Tool"}));
}

// ---- budgets ----

TEST_F(AppDiscoveryTest, TheCandidateLimitTruncatesAndMarksCompleteSourcesPartial) {
  loadJson(
      R"({"installed": [{"path": "/Applications/Alpha Tool.app"}, {"path": "/Applications/Beta Tool.app"}],
               "lookupError": {"code": -50, "message": "lookup failed"}})");
  // Two bundles match but one candidate is allowed, so the second overruns the limit.
  Json reply = discover("tool", std::nullopt, true, 12000, 1);
  EXPECT_EQ(paths(reply), std::vector<std::string>{"/Applications/Alpha Tool.app"});
  EXPECT_EQ(reply["truncated"], true);
  const char* limit = "discovery collection limit reached";
  // This source had no trouble of its own; it turns partial because the collection as a whole was
  // cut short.
  EXPECT_EQ(source(reply, "running"), (Json{{"kind", "running"}, {"status", "partial"}, {"reason", limit}}));
  // Reasons of their own are kept.
  EXPECT_EQ(source(reply, "launch_services")["reason"], "lookup failed");
  EXPECT_EQ(source(reply, "application_bundles")["reason"],
            "missing root: /System/Applications; missing root: /System/Library/CoreServices; missing root: "
            "/Users/tamsel/Applications");
  EXPECT_EQ(source(reply, "spotlight")["reason"], limit);
}

TEST_F(AppDiscoveryTest, RootsThatCannotBeWalkedMakeTheWalkUnavailable) {
  loadJson(R"({"disk": {"/Locked": {"unreadable": "permission denied"}}})");
  Json reply = discover("x", std::nullopt, false);
  // None of the four default roots exists in this scene, so the status is unavailable instead of
  // partial.
  EXPECT_EQ(reply["sources"],
            Json::array({{{"kind", "application_bundles"},
                          {"status", "unavailable"},
                          {"reason",
                           "missing root: /Applications; missing root: /System/Applications; "
                           "missing root: /System/Library/CoreServices; missing root: "
                           "/Users/tamsel/Applications"}}}));
  // A folder that exists but cannot be read is worded differently from a missing one, and the
  // warnings follow the order of the roots.
  EXPECT_EQ(source(discover("x", Roots{{"/Locked", "/Gone"}}, false), "application_bundles")["reason"],
            "cannot enumerate: /Locked; missing root: /Gone");
  // Failing to reach a root is not truncation; the flag stays false as long as no limit was hit.
  EXPECT_EQ(reply["truncated"], false);
}

TEST_F(AppDiscoveryTest, OnlyTheFirstEightWarningsMakeTheReason) {
  std::vector<std::string> roots;
  std::string expected;
  // Ten roots give ten warnings, but the expected text collects numbers 0 to 7; the last two are
  // dropped without any sign in the reason.
  for (int i = 0; i < 10; ++i) {
    roots.push_back("/missing" + std::to_string(i));
    if (i < 8) expected += (i ? "; " : "") + std::string("missing root: /missing") + std::to_string(i);
  }
  Json s = source(discover("x", roots, false), "application_bundles");
  EXPECT_EQ(s["status"], "unavailable");
  EXPECT_EQ(s["reason"], expected);
}

TEST_F(AppDiscoveryTest, TheWalkCountsEveryItemSkipsHiddenOnesAndNeverEntersBundles) {
  loadJson(R"({
    "installed": [{"path": "/Apps/A Tool.app"}, {"path": "/Apps/Outer.app/Contents/Inner Tool.app"},
                  {"path": "/Apps/.Secret Tool.app"}, {"path": "/Apps/sub/B Tool.APP"}],
    "disk": {"/Apps/readme.txt": "file", "/Apps/sub/notes": "file"}
  })");
  Json reply = discover("tool", Roots{{"/Apps"}}, false);
  // The tool inside Outer.app and the one whose name starts with a dot are absent, while the
  // upper-case extension .APP still marks a bundle.
  EXPECT_EQ(paths(reply), (std::vector<std::string>{"/Apps/A Tool.app", "/Apps/sub/B Tool.APP"}));
  EXPECT_EQ(source(reply, "application_bundles")["status"], "complete");
  // Visited: A Tool.app, Outer.app, readme.txt, sub, sub/B Tool.APP, sub/notes.
  for (auto [limit, found] : {std::pair{6, 2}, std::pair{4, 1}}) {
    // Six visits fit a limit of 6 exactly, so nothing is truncated and the walk goes on to report
    // /Other. A limit of 4 ends after the folder sub, before B Tool.APP, which leaves one
    // candidate.
    Json cut = discover("tool", Roots{{"/Apps", "/Other"}}, false, limit);
    EXPECT_EQ(cut["candidates"].size(), static_cast<size_t>(found)) << limit;
    EXPECT_EQ(cut["truncated"], limit == 4) << limit;
    // The limit ends the whole walk: the missing root after it is never looked at.
    EXPECT_EQ(source(cut, "application_bundles")["reason"],
              limit == 4 ? "application enumeration limit reached" : "missing root: /Other")
        << limit;
  }
}

TEST_F(AppDiscoveryTest, TheWalkStopsAfterTwoSeconds) {
  loadJson(R"({"walkItemSeconds": 0.5, "installed": [{"path": "/Apps/A1.app"}, {"path": "/Apps/A2.app"},
    {"path": "/Apps/A3.app"}, {"path": "/Apps/A4.app"}, {"path": "/Apps/A5.app"}, {"path": "/Apps/A6.app"}]})");
  // The fourth item arrives at exactly 2 s and still counts; the deadline cuts only what comes
  // later. Candidates found before it are kept, and running out of time shares its reason with the
  // item limit.
  Json reply = discover("a", Roots{{"/Apps"}}, false);
  EXPECT_EQ(reply["truncated"], true);
  // Items come at 0.5 s, 1 s, ... of virtual time; the one at 2.5 s is past the deadline.
  EXPECT_EQ(paths(reply),
            (std::vector<std::string>{"/Apps/A1.app", "/Apps/A2.app", "/Apps/A3.app", "/Apps/A4.app"}));
  EXPECT_EQ(source(reply, "application_bundles"),
            (Json{{"kind", "application_bundles"},
                  {"status", "partial"},
                  {"reason", "application enumeration limit reached"}}));
}

TEST_F(AppDiscoveryTest, AnUnreadableFolderInsideTheWalkIsAWarning) {
  loadJson(R"({"installed": [{"path": "/Apps/Z Tool.app"}],
               "disk": {"/Apps/Locked": {"unreadable": "permission denied"}}})");
  // Z Tool.app sorts after Locked, so finding it shows that the walk goes on past the unreadable
  // folder and merely adds a warning.
  Json reply = discover("tool", Roots{{"/Apps"}}, false);
  EXPECT_EQ(paths(reply), std::vector<std::string>{"/Apps/Z Tool.app"});
  EXPECT_EQ(source(reply, "application_bundles"), (Json{{"kind", "application_bundles"},
                                                        {"status", "partial"},
                                                        {"reason", "/Apps/Locked: permission denied"}}));
}

TEST_F(AppDiscoveryTest, TheIndexReportsWhyItsAnswerIsIncomplete) {
  // Gathering for 1 s reaches the deadline but keeps both results and does not count as
  // truncation. In the last two cases the repeated path uses up the entry limit: of three results
  // a limit of 2 cuts one off, while 3 lets all through and merges them into two candidates.
  struct Case {
    const char* appSearch;
    long long maxEntries;
    Json spotlight;
    bool truncated;
    size_t candidates;
  } cases[] = {
      {R"({"starts": false})",
       12000,
       {{"kind", "spotlight"}, {"status", "unavailable"}, {"reason", "indexed query could not start"}},
       false,
       0},
      {R"({"gatherSeconds": 1.0})",
       12000,
       {{"kind", "spotlight"}, {"status", "partial"}, {"reason", "indexed query gathering deadline reached"}},
       false,
       2},
      {R"({"gatherSeconds": 0.5})", 12000, {{"kind", "spotlight"}, {"status", "complete"}}, false, 2},
      {R"({"results": ["/Opt/One Tool.app", "/Opt/Two Tool.app", "/Opt/One Tool.app"]})",
       2,
       {{"kind", "spotlight"}, {"status", "partial"}, {"reason", "indexed result limit reached"}},
       true,
       2},
      {R"({"results": ["/Opt/One Tool.app", "/Opt/Two Tool.app", "/Opt/One Tool.app"]})",
       3,
       {{"kind", "spotlight"}, {"status", "complete"}},
       false,
       2},
  };
  for (const Case& c : cases) {
    loadJson(std::string(R"({"installed": [{"path": "/Opt/One Tool.app"}, {"path": "/Opt/Two Tool.app"}],
                             "appSearch": )") +
             c.appSearch + "}");
    // Without roots the walk looks at no items, so the entry limit bears on the index alone and
    // the candidates counted below come from it.
    Json reply = discover("tool", kNoRoots, true, c.maxEntries);
    EXPECT_EQ(source(reply, "spotlight"), c.spotlight) << c.appSearch;
    EXPECT_EQ(reply["truncated"], c.truncated) << c.appSearch;
    EXPECT_EQ(reply["candidates"].size(), c.candidates) << c.appSearch;
    if (c.truncated) {
      // Truncation by the index also turns otherwise complete sources partial, just as the
      // candidate limit does.
      EXPECT_EQ(source(reply, "running")["reason"], "discovery collection limit reached") << c.appSearch;
    }
  }
}

TEST_F(AppDiscoveryTest, OnlyALookupErrorOtherThanNoneFoundIsPartial) {
  // Code -10814 says that no application was found, which is an ordinary answer: the source stays
  // complete and gives no reason. The other code is a real failure and makes it partial.
  for (auto [code, status] : {std::pair{-10814, "complete"}, std::pair{-10810, "partial"}}) {
    loadJson(R"({"lookupError": {"code": )" + std::to_string(code) + R"(, "message": "the lookup failed"}})");
    // An empty root list keeps missing-root warnings out of the scene, leaving the lookup error as
    // the cause under test.
    Json s = source(discover("x", kNoRoots), "launch_services");
    EXPECT_EQ(s["status"], status) << code;
    EXPECT_EQ(s.contains("reason"), code != -10814) << code;
  }
}

}  // namespace
}  // namespace tamsel::apps
