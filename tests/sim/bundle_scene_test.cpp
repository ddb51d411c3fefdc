// Scenes of installed bundles and the disk around them.
#include <gtest/gtest.h>

#include "platform/sim/scene.h"

namespace tamsel::sim {
namespace {

// Parses one scene that uses the bundle, disk and search keys together, and checks that each lands
// in its own field.
TEST(BundleSceneTest, ReadsBundlesDiskAndIndexKeys) {
  std::string error;
  auto s = parseScene(R"({
    "installed": [{"path": "/A/X.app", "name": "X", "info": {"CFBundleVersion": "1", "n": 2},
                   "localizedInfo": {"CFBundleDisplayName": "Iks"}, "executable": "/A/X.app/x",
                   "executableState": "folder"},
                  {"path": "/A/Old.app", "name": "Old", "bundleId": "com.old"}],
    "disk": {"/A/L.app": {"link": "X.app"}, "/A/Locked": {"unreadable": "denied"}, "/A/f": "file"},
    "appSearch": {"results": ["/A/X.app"]}, "home": "/home/u", "walkItemSeconds": 0.25
  })",
                      &error);
  // Must stop the test on failure, because everything below dereferences the result; the parser's
  // message is printed to show why.
  ASSERT_TRUE(s) << error;
  const InstalledApp& x = s->installed[0];
  EXPECT_EQ(x.info.at("CFBundleVersion"), "1");
  // The key is kept with an empty value, so a caller can tell an entry of the wrong type from one
  // that is absent.
  EXPECT_EQ(x.info.at("n"), std::nullopt);  // present, not a string
  EXPECT_EQ(x.localizedInfo.at("CFBundleDisplayName"), "Iks");
  EXPECT_EQ(x.executable, "/A/X.app/x");
  EXPECT_EQ(x.executableState, InstalledApp::ExecutableState::Folder);
  EXPECT_EQ(s->installed[1].bundleId, "com.old");
  EXPECT_EQ(s->disk.at("/A/L.app").kind, DiskItem::Kind::Link);
  // The link target stays as written, relative to the link, and is not resolved to "/A/X.app".
  EXPECT_EQ(s->disk.at("/A/L.app").target, "X.app");
  EXPECT_EQ(s->disk.at("/A/Locked").error, "denied");
  EXPECT_EQ(s->disk.at("/A/f").kind, DiskItem::Kind::File);
  EXPECT_EQ(s->appSearchResults, std::vector<std::string>{"/A/X.app"});
  EXPECT_EQ(s->home, "/home/u");
  // Exact comparison works for this double because 0.25 has an exact binary form.
  EXPECT_EQ(s->walkItemSeconds, 0.25);
}

// Checks the whole message, including the place it names: an index for list entries, as in
// installed[0], and a dot before a nested key or a disk path, as in disk./x.
TEST(BundleSceneTest, BadBundleKeysSayWhere) {
  // Apart from the first row, the installed entries carry a path, so that the mistake under test
  // is the only one to report.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"installed": [{"name": "X"}]})", R"(installed[0]: missing "path")"},
      {R"({"installed": [{"path": "/X.app", "exe": "x"}]})", R"(installed[0]: unknown key "exe")"},
      {R"({"installed": [{"path": "/X.app", "info": []}]})", "installed[0].info: expected an object"},
      {R"({"installed": [{"path": "/X.app", "executableState": "gone"}]})",
       R"(installed[0].executableState: expected "executable", "plain", "folder" or "missing")"},
      {R"({"disk": {"/x": "socket"}})",
       R"(disk./x: expected "folder", "file", "executable", {"link"} or {"unreadable"})"},
      {R"({"disk": {"/x": {"link": "a", "unreadable": "b"}}})",
       R"(disk./x: expected one of "link" or "unreadable")"},
      {R"({"disk": []})", "disk: expected an object keyed by path"},
      {R"({"appSearch": {"results": [1]}})", "appSearch.results: expected a string"},
  };
  for (const auto& [text, message] : cases) {
    // A fresh string for each row, so that a message left by the row before cannot pass for this
    // one.
    std::string error;
    EXPECT_FALSE(parseScene(text, &error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

}  // namespace
}  // namespace tamsel::sim
