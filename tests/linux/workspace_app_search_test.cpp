/*
 * Checks the desktop-file application search in three steps: reading one entry's text, taking the
 * program out of an Exec line, and searching folders for entries whose program can run. The folder
 * tests build a small tree under the temporary directory in SetUp, hand its user and system
 * folders to the search in that order, and delete the tree in TearDown. Because the folders are
 * passed in, the results do not depend on the applications installed on the machine.
 */
#include "platform/linux/workspace_app_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/workspace_procfs.h"

namespace tamsel::linuxdesk {
namespace {

namespace fs = std::filesystem;

// Reading must stop at the end of the [Desktop Entry] group: the action group below has a Name and
// an Exec of its own that would otherwise replace the right ones. Name[de] is a different key from
// Name and must not replace it either.
TEST(DesktopEntryTest, ReadsTheDesktopEntryGroupOfVisibleApplications) {
  auto e = parseDesktopEntry("org.example.Edit", R"(# comment
[Desktop Entry]
Type=Application
Name=Example Editor
Name[de]=Beispiel
Exec=example-edit --new-window %U
Icon=example

[Desktop Action New]
Name=Not this
Exec=other
)");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, "org.example.Edit");
  EXPECT_EQ(e->name, "Example Editor");
  EXPECT_EQ(e->exec, "example-edit --new-window %U");
  EXPECT_EQ(e->program, "example-edit");
  EXPECT_EQ(e->icon, "example");

  // The texts carry, in turn, NoDisplay, Hidden, a Type other than Application, no Exec, and no
  // [Desktop Entry] group.
  for (const char* hidden :
       {"[Desktop Entry]\nType=Application\nExec=x\nNoDisplay=true\n",
        "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", "[Desktop Entry]\nType=Link\nExec=x\n",
        "[Desktop Entry]\nType=Application\n", "[Other]\nType=Application\nExec=x\n"})
    EXPECT_FALSE(parseDesktopEntry("x", hidden)) << hidden;
}

// Quotes keep a program with spaces in one piece, and a backslash inside them makes the next quote
// literal. A leading env and its NAME=value words are skipped, so "env LANG=C FOO=1 /usr/bin/tool
// -a" gives /usr/bin/tool. An empty line gives an empty program.
TEST(DesktopEntryTest, ExecProgramUndoesQuotingAndEnv) {
  const std::pair<const char*, const char*> cases[] = {
      {"gedit %U", "gedit"},
      {"\"/opt/My App/run\" --x", "/opt/My App/run"},
      {"\"/opt/a\\\"b\"", "/opt/a\"b"},
      {"env LANG=C FOO=1 /usr/bin/tool -a", "/usr/bin/tool"},
      {"  spaced  ", "spaced"},
      {"", ""},
  };
  for (auto [exec, program] : cases) EXPECT_EQ(execProgram(exec), program) << exec;
}

class DesktopFileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's tree.
    root_ = fs::temp_directory_path() / ("tamsel-apps-" + std::to_string(getpid()));
    fs::create_directories(root_ / "user");
    fs::create_directories(root_ / "system");
    fs::create_directories(root_ / "bin");
    program_ = (root_ / "bin" / "viewer").string();
    std::ofstream(program_) << "#!/bin/sh\n";
    // A new file has no execute permission, and the search lists an entry only if its program can
    // be run.
    chmod(program_.c_str(), 0755);
    write("system", "org.example.Viewer", "Photo Viewer", program_);
    // The user's copy of the same id shadows the system one.
    write("user", "org.example.Viewer", "My Viewer", program_);
    write("system", "org.example.Gone", "Photo Gone", (root_ / "bin" / "missing").string());
  }
  void TearDown() override { fs::remove_all(root_); }

  // The file name carries the id, and the temporary stream closes at the end of the statement, so
  // the entry is complete before a search reads it.
  void write(const char* dir, const std::string& id, const std::string& name, const std::string& exec) {
    std::ofstream(root_ / dir / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << " %F\n";
  }

  // The order matters: an entry in an earlier folder shadows one with the same id in a later
  // folder.
  std::unique_ptr<platform::AppSearch> search() {
    return makeDesktopFileSearch({(root_ / "user").string(), (root_ / "system").string()});
  }

  fs::path root_;
  std::string program_;
};

// Matching ignores case and accepts a part: "my view" lies in the name My Viewer, "example.viewer"
// in the id. The answer is the program's path, not the entry's, and comes once although both
// folders name it.
TEST_F(DesktopFileSearchTest, FindsExecutablesByNameIdOrFileName) {
  auto s = search();
  for (const char* query : {"my view", "MY VIEWER", "example.viewer", "viewer"}) {
    auto r = s->indexedQuery(query, 1);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.paths, std::vector<std::string>{program_}) << query;
  }
  // Shadowed names and entries whose program is missing find nothing.
  EXPECT_TRUE(s->indexedQuery("Photo", 1).paths.empty());
}

TEST_F(DesktopFileSearchTest, LooksUpByIdentifier) {
  auto s = search();
  EXPECT_EQ(s->applicationsForIdentifier("org.example.Viewer").paths, std::vector<std::string>{program_});
  EXPECT_EQ(s->applicationsForIdentifier("viewer").paths, std::vector<std::string>{program_});
  auto none = s->applicationsForIdentifier("org.example.Nothing");
  EXPECT_TRUE(none.paths.empty());
  // A miss gives both an empty list and the error -10814.
  EXPECT_EQ(none.error, -10814);
}

TEST_F(DesktopFileSearchTest, FindExecutableSkipsWhatCannotRun) {
  // A relative folder, a folder without the program and an empty element all come before bin, so
  // the lookup has to pass over each of them to succeed.
  std::string dirs = "relative:" + (root_ / "system").string() + "::" + (root_ / "bin").string();
  EXPECT_EQ(findExecutable("viewer", dirs), program_);
  // A directory of that name, a non-executable file, and names with slashes never match.
  fs::create_directories(root_ / "system" / "viewer");
  EXPECT_EQ(findExecutable("viewer", dirs), program_);
  std::ofstream(root_ / "bin" / "plain") << "x";
  EXPECT_EQ(findExecutable("plain", dirs), std::nullopt);
  // Joined to the root, this name would lead to a real executable; the slash alone is the reason
  // for refusing it.
  EXPECT_EQ(findExecutable("bin/viewer", root_.string()), std::nullopt);
  EXPECT_EQ(findExecutable("", dirs), std::nullopt);
}

}  // namespace
}  // namespace tamsel::linuxdesk
