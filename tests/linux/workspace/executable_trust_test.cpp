// The trusted-executable rule on fake file facts.
#include "platform/linux/workspace/executable_trust.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/linux/workspace/procfs_processes.h"

namespace tamsel::linuxdesk {
namespace {

namespace fs = std::filesystem;

// A made-up file system: path to facts; anything else does not exist.
using Tree = std::map<std::string, PathFacts>;

// The flags are, in order: exists, regular file, directory, symbolic link. The defaults describe
// something root owns and only root may write, which is what the rule accepts.
PathFacts dir(unsigned uid = 0, unsigned mode = 0755) { return {true, false, true, false, uid, mode}; }
PathFacts file(unsigned uid = 0, unsigned mode = 0755) { return {true, true, false, false, uid, mode}; }
// Linux reports mode 0777 for symbolic links.
PathFacts link() { return {true, false, false, true, 0, 0777}; }

TEST(ExecutableTrustTest, OnlyFilesNoUserCanHavePlacedOrChanged) {
  // A tree that passes. Each row overlays its own changes on a copy, so a refusal comes from the
  // one fact that row alters.
  const Tree base = {{"/", dir()}, {"/opt", dir()}, {"/opt/app", dir()}, {"/opt/app/tamsel", file()}};
  struct Case {
    const char* name;
    Tree changes;
    std::string path;
    std::vector<std::string> installPaths;
    bool trusted;
  };
  // An install path ending in a slash names a folder and admits only files directly in it:
  // "/opt/app/" covers /opt/app/tamsel, "/opt/" doesn't. Without the slash it names one file, and
  // an empty list sets no limit on place. The sticky bit in 01777 doesn't excuse a world-writable
  // folder.
  const Case cases[] = {
      {"root's, in root's folders", {}, "/opt/app/tamsel", {}, true},
      {"user's file", {{"/opt/app/tamsel", file(1000)}}, "/opt/app/tamsel", {}, false},
      {"group-writable file", {{"/opt/app/tamsel", file(0, 0775)}}, "/opt/app/tamsel", {}, false},
      {"world-writable file", {{"/opt/app/tamsel", file(0, 0757)}}, "/opt/app/tamsel", {}, false},
      {"user's folder", {{"/opt/app", dir(1000)}}, "/opt/app/tamsel", {}, false},
      {"world-writable folder up the way", {{"/opt", dir(0, 01777)}}, "/opt/app/tamsel", {}, false},
      {"group-writable folder", {{"/opt/app", dir(0, 0775)}}, "/opt/app/tamsel", {}, false},
      {"symbolic link on the way", {{"/opt/app", link()}}, "/opt/app/tamsel", {}, false},
      {"not a regular file", {{"/opt/app/tamsel", dir()}}, "/opt/app/tamsel", {}, false},
      {"missing", {}, "/opt/app/other", {}, false},
      {"relative path", {}, "opt/app/tamsel", {}, false},
      {"dot-dot on the way", {}, "/opt/app/../app/tamsel", {}, false},
      {"at the named file", {}, "/opt/app/tamsel", {"/usr/bin/x", "/opt/app/tamsel"}, true},
      {"in the named folder", {}, "/opt/app/tamsel", {"/opt/app/"}, true},
      {"below the named folder", {}, "/opt/app/tamsel", {"/opt/"}, false},
      {"not at a named path", {}, "/opt/app/tamsel", {"/usr/lib/tamsel/"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree = base;
    for (const auto& [p, f] : c.changes) tree[p] = f;
    auto facts = [&](const std::string& p) {
      auto it = tree.find(p);
      return it == tree.end() ? PathFacts{} : it->second;
    };
    ExecutableRules rules;
    rules.requireTrustedFile = true;
    rules.installPaths = c.installPaths;
    EXPECT_EQ(executableTrusted(c.path, rules, facts), c.trusted);
    // With the requirement off the same rows must all pass, even the missing file and the relative
    // path.
    rules.requireTrustedFile = false;
    EXPECT_TRUE(executableTrusted(c.path, rules, facts));
  }
}

TEST(ExecutableTrustTest, RealSystemFilesPassAndACopyInTempDoesNot) {
  ExecutableRules rules;
  rules.requireTrustedFile = true;
  // Resolved first because a symbolic link anywhere on the path is refused, and system folders may
  // be links.
  EXPECT_TRUE(executableTrusted(fs::canonical("/usr/bin/env").string(), rules));
  fs::path dir = fs::temp_directory_path() / ("trust-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file("/usr/bin/env", dir / "tamsel", fs::copy_options::overwrite_existing);
  EXPECT_FALSE(executableTrusted((dir / "tamsel").string(), rules));  // /tmp is world-writable
  fs::remove_all(dir);
}

// The identity a parent gets: a renamed copy is refused unless its name is exempt.
TEST(ExecutableTrustTest, CodeIdentityOfAnUntrustedExecutableIsInvalid) {
  // Serves as the fake /proc and also holds the executable, which therefore lies below the
  // temporary folder and fails the file rule.
  fs::path root = fs::temp_directory_path() / ("trust-proc-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "42");
  fs::copy_file("/usr/bin/env", root / "tamsel", fs::copy_options::overwrite_existing);
  // The identity is taken from the link's target, so this process is called "tamsel".
  fs::create_symlink(root / "tamsel", root / "42" / "exe");
  using State = platform::CodeIdentity::State;
  struct Case {
    std::set<std::string> exempt;
    State state;
  };
  // An exemption has to match the whole name: "tamsel-parent" doesn't cover "tamsel", though one
  // begins with the other.
  for (const auto& c :
       {Case{{}, State::Invalid}, Case{{"tamsel"}, State::Ok}, Case{{"tamsel-parent"}, State::Invalid}}) {
    ExecutableRules rules;
    rules.requireTrustedFile = true;
    rules.exemptNames = c.exempt;
    auto id = makeProcfsProcesses(root.string(), rules)->codeIdentity(42);
    EXPECT_EQ(id.state, c.state);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tamsel::linuxdesk
