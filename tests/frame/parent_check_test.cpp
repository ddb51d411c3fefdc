/*
 * Builds simulated starting processes and compares the refusal that parentRefusal gives, or
 * nullopt for acceptance, with tables of expected results. A case describes the parent in a
 * ParentSpec, puts it into a Scene and loads that scene before asking for the verdict, because the
 * check reads the loaded desktop. Rows that break one property show its refusal; rows that break
 * several at once pin which refusal comes first. Later tests alter a record taken at the start,
 * try pipeOf on real descriptors, and compare what identity() reports for different scenes.
 */
#include "main/frame/parent_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "main/frame/identity.h"
#include "tests/support/sim_fixture.h"

namespace tamsel {
namespace {

using State = platform::CodeIdentity::State;

class ParentCheckTest : public testing::SimTest {
 protected:
  // Builds a new scene on each call, so nothing of one row's parent reaches the next. It asks
  // without a start record; the checks that compare with the start have their own test below.
  std::optional<std::string> refusalFor(const sim::ParentSpec& parent) {
    sim::Scene scene;
    scene.parent = parent;
    load(scene);
    return parentRefusal();
  }
};

// Replaces only the identity. Arguments, environment and loaded code keep their defaults, which
// the "accepted" row shows to pass, so a refusal can only come from the state or the identifier.
sim::ParentSpec withIdentity(State state, std::optional<std::string> identifier) {
  sim::ParentSpec p;
  p.identity = {state, std::move(identifier)};
  return p;
}

// The counterpart of withIdentity: the default identity is accepted, so the verdict depends on the
// arguments and environment given here.
sim::ParentSpec withStart(std::vector<std::string> argv, std::vector<std::string> env) {
  sim::ParentSpec p;
  p.argv = std::move(argv);
  p.env = std::move(env);
  return p;
}

TEST_F(ParentCheckTest, RefusalsInOrder) {
  struct Case {
    const char* name;
    sim::ParentSpec parent;
    std::optional<std::string> refusal;
  };
  const sim::ParentSpec plain;
  sim::ParentSpec unreadable;
  unreadable.argumentsReadable = false;
  sim::ParentSpec shortData;
  // The first four bytes are the count 2, low byte first, and the strings "/" and "a" follow. The
  // row expects a refusal for too few strings, so the leading "/" does not count towards the two.
  shortData.rawArguments = std::vector<uint8_t>{2, 0, 0, 0, '/', 0, 'a', 0};
  // An unknown identifier is refused before anything else is read.
  sim::ParentSpec strangerInNodeMode = withIdentity(State::Ok, "node");
  // With an accepted identity this variable alone gives the Node refusal, as NodeModes shows.
  // Getting "started by node" instead proves the order.
  strangerInNodeMode.env = {"ELECTRON_RUN_AS_NODE=1"};
  // The state is judged before the identifier: the "invalid" row carries the accepted name
  // "tamsel" and is still refused for its signature. Names are compared with case, so "tamsel"
  // passes and "Tamsel" does not. An empty and an absent identifier give the same text.
  const Case cases[] = {
      {"accepted", plain, std::nullopt},
      {"Electron", withIdentity(State::Ok, "Electron"), std::nullopt},
      {"configured parent", withIdentity(State::Ok, "tamsel"), std::nullopt},
      {"not found", withIdentity(State::NotFound, std::nullopt), "the starting process cannot be identified"},
      {"invalid", withIdentity(State::Invalid, "tamsel"), "the starting process is not validly signed"},
      {"no signing info", withIdentity(State::NoSigningInfo, std::nullopt),
       "the starting process has no signing information"},
      {"other identifier", withIdentity(State::Ok, "other-parent"), "started by other-parent, not Tamsel"},
      {"case matters", withIdentity(State::Ok, "Tamsel"), "started by Tamsel, not Tamsel"},
      {"empty identifier", withIdentity(State::Ok, ""), "started by an unsigned program, not Tamsel"},
      {"no identifier", withIdentity(State::Ok, std::nullopt), "started by an unsigned program, not Tamsel"},
      {"stranger in node mode", strangerInNodeMode, "started by node, not Tamsel"},
      {"arguments unreadable", unreadable, "the starting process's arguments cannot be read"},
      {"fewer strings than argc", shortData, "the starting process's arguments cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so an unexpected refusal fails the row just as a missing one does.
    EXPECT_EQ(refusalFor(c.parent), c.refusal);
  }
}

TEST_F(ParentCheckTest, NodeModes) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::optional<std::string> refusal;
  };
  const std::string asNode = "the starting process runs as Node";
  // The text names the variable and leaves out its value, so one string serves whichever option
  // was found.
  const std::string extraCode = "the starting process loads extra code (NODE_OPTIONS)";
  const std::string inspector = "the starting process runs a Node inspector";
  const std::string remoteDebugger = "the starting process accepts a remote debugger";
  // Options count only in a form that takes effect: "-r ./x.js" names a module and is refused, a
  // bare "-r" is not, and "--IMPORT" in capitals is no option. In the arguments the first string
  // is the program itself and is skipped, so "--inspect=9229" passes there but is refused in third
  // place. The match starts at the beginning of an argument, which lets "x--inspect" through.
  const Case cases[] = {
      {{"/p"}, {"ELECTRON_RUN_AS_NODE="}, std::nullopt},
      {{"/p"}, {"HOME=/h", "ELECTRON_RUN_AS_NODE=1"}, asNode},
      {{"/p"}, {"NODE_OPTIONS=--max-old-space-size=4096"}, std::nullopt},
      {{"/p"}, {"NODE_OPTIONS=-r ./x.js"}, extraCode},
      {{"/p"}, {"NODE_OPTIONS=-r"}, std::nullopt},
      {{"/p"}, {"NODE_OPTIONS=--inspect-brk"}, extraCode},
      {{"/p"}, {"NODE_OPTIONS=--require=x"}, extraCode},
      {{"/p"}, {"NODE_OPTIONS=--import x"}, extraCode},
      {{"/p"}, {"NODE_OPTIONS=--experimental-loader=x"}, extraCode},
      {{"/p"}, {"NODE_OPTIONS=--IMPORT"}, std::nullopt},
      {{"/p"}, {"MY_NODE_OPTIONS=--inspect"}, std::nullopt},
      {{"/p", "a", "--inspect=9229"}, {}, inspector},
      {{"--inspect=9229"}, {}, std::nullopt},
      {{"/p", "x--inspect"}, {}, std::nullopt},
      // A remote debugging port or pipe lets other code drive the parent just the same.
      {{"/p", "--remote-debugging-port=9222"}, {}, remoteDebugger},
      {{"/p", "--remote-debugging-pipe"}, {}, remoteDebugger},
      {{"--remote-debugging-port=9222"}, {}, std::nullopt},
      {{"/p", "--remote-debugging-address=x"}, {}, std::nullopt},
      // The environment is checked before the arguments, Node mode first.
      {{"/p", "--inspect"}, {"NODE_OPTIONS=--loader=x", "ELECTRON_RUN_AS_NODE=yes"}, asNode},
      {{"/p", "--inspect"}, {"NODE_OPTIONS=--loader=x"}, extraCode},
  };
  for (const auto& c : cases) {
    // These rows have no name, so the arguments and environment themselves tell which one failed.
    SCOPED_TRACE(::testing::PrintToString(c.argv) + ::testing::PrintToString(c.env));
    EXPECT_EQ(refusalFor(withStart(c.argv, c.env)), c.refusal);
  }
}

TEST_F(ParentCheckTest, LoaderVariablesAndLoadedCode) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool codeReadable;
    const char* untrustedCode;  // empty: none
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"plain", {"HOME=/h"}, true, "", std::nullopt},
      {"preload",
       {"HOME=/h", "LD_PRELOAD=/tmp/evil.so"},
       true,
       "",
       "the starting process loads extra code (LD_PRELOAD)"},
      {"audit", {"LD_AUDIT=/tmp/a.so"}, true, "", "the starting process loads extra code (LD_AUDIT)"},
      {"library path",
       {"LD_LIBRARY_PATH=/home/u/lib"},
       true,
       "",
       "the starting process loads extra code (LD_LIBRARY_PATH)"},
      // An empty value loads nothing; a longer name is another variable.
      {"empty preload", {"LD_PRELOAD="}, true, "", std::nullopt},
      {"other name", {"LD_PRELOADED=1", "MY_LD_PRELOAD=/x"}, true, "", std::nullopt},
      {"writable library",
       {},
       true,
       "/home/u/libhook.so",
       "the starting process runs code a user may have written"},
      {"maps unreadable", {}, false, "", "the starting process's code cannot be read"},
      // The variables are read first: they say more.
      {"both",
       {"LD_PRELOAD=/tmp/evil.so"},
       true,
       "/tmp/evil.so",
       "the starting process loads extra code (LD_PRELOAD)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A single argument, the program path, keeps the Node and debugger checks out of the result.
    sim::ParentSpec p = withStart({"/usr/bin/tamsel-parent"}, c.env);
    p.code.readable = c.codeReadable;
    // Tests the first character: "" leaves the default in place, while a path marks that file as
    // untrusted code. The pointer is dereferenced, so a row must give "" and not null.
    if (*c.untrustedCode) p.code.untrusted = c.untrustedCode;
    EXPECT_EQ(refusalFor(p), c.refusal);
  }
}

// The helper was started (the record), then its parent changed or others
// took its pipes before the hello.
TEST_F(ParentCheckTest, ForgeriesBetweenTheStartAndTheHello) {
  constexpr platform::Pid kParent = 4000, kOther = 4100;
  // Keys into the scene's table of pipe holders, not open descriptors. The same numbers go to
  // recordParent, which ties the record to those entries.
  constexpr uint64_t kIn = 11, kOut = 12, kSecret = 13;
  using Holders = std::map<uint64_t, std::vector<platform::PipeHolder>>;
  struct Case {
    const char* name;
    // For each pipe, the processes that hold an end: the pid, whether it reads, whether it writes.
    // {kOther, false, true} under kIn is thus a second writer of the helper's input.
    Holders holders;
    std::optional<std::string> executableAtStart;  // none: as now
    platform::Pid pidAtStart;
    bool initialNamespace;
    std::optional<std::string> refusal;
  };
  const std::string pipes = "another process holds the helper's pipes";
  // Which end matters depends on the pipe. Another process is refused as a writer of the input or
  // a reader of the replies, but on the secret's pipe either end is enough.
  const Case cases[] = {
      {"genuine",
       {{kIn, {{kParent, false, true}}}, {kOut, {{kParent, true, false}}}},
       {},
       kParent,
       true,
       std::nullopt},
      {"other writes the input",
       {{kIn, {{kParent, false, true}, {kOther, false, true}}}},
       {},
       kParent,
       true,
       pipes},
      {"other reads the replies", {{kOut, {{kOther, true, false}}}}, {}, kParent, true, pipes},
      {"other holds the secret's pipe", {{kSecret, {{kOther, false, true}}}}, {}, kParent, true, pipes},
      {"other reads the secret's pipe", {{kSecret, {{kOther, true, false}}}}, {}, kParent, true, pipes},
      // Ends that give no voice and no ear in the parent's name.
      {"other reads the input", {{kIn, {{kOther, true, false}}}}, {}, kParent, true, std::nullopt},
      {"other writes the replies", {{kOut, {{kOther, false, true}}}}, {}, kParent, true, std::nullopt},
      {"parent exec'd another program",
       {},
       std::string("/tmp/x/forger (8:1)"),
       kParent,
       true,
       "the starting process runs another program than at the start"},
      {"parent gone", {}, {}, kParent + 1, true, "the starting process has gone"},
      {"user namespace", {}, {}, kParent, false, "the helper runs in a user namespace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Scene scene;
    scene.parent.pid = kParent;
    scene.pipeHolders = c.holders;
    scene.initialUserNamespace = c.initialNamespace;
    load(scene);
    // Must follow load, since it records the parent of the scene loaded at that moment.
    ParentRecord start = recordParent(kIn, kOut, kSecret);
    EXPECT_EQ(start.pid, kParent);
    EXPECT_EQ(start.executable, "/usr/bin/tamsel-parent");
    // The scene stays as it is and the record is changed instead, which has the same effect as a
    // parent that changed since the start. In "parent gone" the record says 4001 while the scene
    // still shows 4000.
    start.pid = c.pidAtStart;
    if (c.executableAtStart) start.executable = c.executableAtStart;
    EXPECT_EQ(parentRefusal(start), c.refusal);
  }
  // Without the record, only what the hello can see now.
  sim::Scene scene;
  scene.initialUserNamespace = false;
  load(scene);
  EXPECT_EQ(parentRefusal(), "the helper runs in a user namespace");
}

TEST_F(ParentCheckTest, PipeOfTellsPipesFromOtherDescriptors) {
  int fds[2];
  // An assertion that stops the test, because fds holds no usable values if the call fails.
  ASSERT_EQ(::pipe(fds), 0);
  auto id = pipeOf(fds[0]);
  ASSERT_TRUE(id);
  // Both ends answer the same id, so holders of either end can be matched to one pipe.
  EXPECT_EQ(pipeOf(fds[1]), id);
  ::close(fds[0]);
  ::close(fds[1]);
  // Checked before the next open, which could be given this freed number again.
  EXPECT_EQ(pipeOf(fds[0]), std::nullopt);
  int devnull = ::open("/dev/null", O_RDONLY);
  EXPECT_EQ(pipeOf(devnull), std::nullopt);
  ::close(devnull);
}

TEST_F(ParentCheckTest, IdentityWithAndWithoutResponsibilityLookup) {
  sim::Scene scene;
  scene.ownPid = 500;
  load(scene);
  // The whole object is compared, so this also proves that the two responsibility fields are left
  // out when the scene has no lookup.
  EXPECT_EQ(identity(),
            Json({{"pid", 500}, {"bundleId", "tamsel-cu"}, {"bundlePath", "/usr/local/bin/tamsel-cu"}}));

  scene.ownBundle = {std::nullopt, "/opt/x"};
  // Maps the helper's pid to the process responsible for it. ownResponsible tells whether the two
  // are equal: 500 to 77 gives false, 500 to 500 below gives true. The missing bundle id is
  // reported as an empty string.
  scene.responsible = {{500, 77}};
  load(scene);
  EXPECT_EQ(identity(), Json({{"pid", 500},
                              {"bundleId", ""},
                              {"bundlePath", "/opt/x"},
                              {"responsiblePid", 77},
                              {"ownResponsible", false}}));
  scene.responsible = {{500, 500}};
  load(scene);
  EXPECT_EQ(identity()["ownResponsible"], true);
}

}  // namespace
}  // namespace tamsel
