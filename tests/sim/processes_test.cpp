/*
 * Checks what the simulated platform reports about processes, running applications and installed
 * applications. Each test that needs a desktop fills in a Scene, loads it and then queries the
 * platform services, so changes to the Scene take effect at the next load. The byte layout of
 * start arguments is checked separately, because the process service returns the same composed
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/sim/start_arguments.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

class ProcessesTest : public testing::SimTest {};

TEST_F(ProcessesTest, StartArgumentBytesLayout) {
  auto bytes = composeStartArguments("/bin/p", {"p", "-x"}, {"A=1"});
  // The path and its terminator end at offset 11, and five more zeros bring the first argument to
  // offset 16. The leading four zeros stand in for the argument count, which is compared on its
  // own since its byte order depends on the host.
  const uint8_t expected[] = {0, 0, 0, 0,   '/', 'b', 'i', 'n', '/', 'p', 0,   0, 0,
                              0, 0, 0, 'p', 0,   '-', 'x', 0,   'A', '=', '1', 0};
  // Must stop the test on a mismatch: the three-iterator std::equal below takes its length from
  // the first range alone.
  ASSERT_EQ(bytes.size(), sizeof expected);
  int32_t argc = 0;
  std::memcpy(&argc, bytes.data(), 4);
  EXPECT_EQ(argc, 2);
  EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), expected + 4));
}

TEST_F(ProcessesTest, ParentAndOwnFactsComeFromTheScene) {
  Scene s;
  s.ownPid = 4000;
  s.parent.pid = 3999;
  s.parent.executablePath = "/opt/parent";
  s.parent.argv = {"/opt/parent", "--inspect=9229"};
  s.parent.env = {"NODE_OPTIONS=--require x"};
  // Identities come from three places: this explicit entry, the parent's default identifier, and
  // the bundle identifier of an application in the scene. Pid 1 has none of them and is NotFound.
  s.identities[555] = {platform::CodeIdentity::State::Invalid, std::nullopt};
  s.responsible[4000] = 3999;
  s.app(AppSpec(556, "App").id("com.example.app"));
  load(s);
  auto& p = platform::processes();
  EXPECT_EQ(p.ownPid(), 4000);
  EXPECT_EQ(p.parentPid(), 3999);
  EXPECT_EQ(p.codeIdentity(3999).identifier, "tamsel-parent");
  EXPECT_EQ(p.codeIdentity(555).state, platform::CodeIdentity::State::Invalid);
  EXPECT_EQ(p.codeIdentity(556).identifier, "com.example.app");
  EXPECT_EQ(p.codeIdentity(1).state, platform::CodeIdentity::State::NotFound);
  EXPECT_EQ(p.startArgumentBytes(3999), composeStartArguments("/opt/parent", s.parent.argv, s.parent.env));
  EXPECT_FALSE(p.startArgumentBytes(1));
  EXPECT_TRUE(p.hasResponsibilityLookup());
  EXPECT_EQ(p.responsiblePid(4000), 3999);

  // An empty map means the lookup itself is unavailable, not merely that one pid has no answer.
  s.responsible.clear();
  s.parent.argumentsReadable = false;
  load(s);
  EXPECT_FALSE(platform::processes().hasResponsibilityLookup());
  EXPECT_FALSE(platform::processes().startArgumentBytes(3999));
}

TEST_F(ProcessesTest, WorkspaceAndAppSearch) {
  Scene s;
  s.app(AppSpec(80, "Mail").id("com.example.mail").path("/Applications/Mail.app"));
  AppSpec agent(81, "Agent");
  agent.policy = platform::ActivationPolicy::Prohibited;
  s.app(agent);
  s.installed = {{"/Applications/Mail.app", "Mail", "com.example.mail"},
                 {"/Applications/Mailbox Helper.app", "Mailbox Helper", "org.example.helper"},
                 {"/Applications/Préférences.app", "Préférences", "com.example.prefs"}};
  s.front = 80;
  load(s);
  auto apps = platform::workspace().runningApplications();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_TRUE(apps[0].active);
  EXPECT_EQ(apps[0].bundlePath, "/Applications/Mail.app");
  // Pid 81 is listed as running but has the Prohibited policy, and 4242 belongs to no application;
  // activation fails for both.
  EXPECT_FALSE(platform::workspace().activate(81));
  EXPECT_FALSE(platform::workspace().activate(4242));
  EXPECT_EQ(platform::workspace().fullPathForApplication("Mail"), "/Applications/Mail.app");
  // Lookup by name respects case, unlike the indexed search below, where "MAIL" also finds
  // "Mailbox Helper".
  EXPECT_FALSE(platform::workspace().fullPathForApplication("mail"));

  auto found = platform::appSearch().indexedQuery("MAIL", 0.6);
  EXPECT_TRUE(found.started);
  EXPECT_TRUE(found.finished);
  EXPECT_EQ(found.paths,
            (std::vector<std::string>{"/Applications/Mail.app", "/Applications/Mailbox Helper.app"}));
  // Matches through the bundle identifier; the name and path do not contain this text.
  EXPECT_EQ(platform::appSearch().indexedQuery("org.example", 0.6).paths.size(), 1u);
  // Accents are ignored as well as case, so "PREFER" finds "Préférences".
  EXPECT_EQ(platform::appSearch().indexedQuery("PREFER", 0.6).paths,
            (std::vector<std::string>{"/Applications/Préférences.app"}));
  EXPECT_EQ(platform::appSearch().indexedQuery("Préf", 0.6).paths.size(), 1u);
  auto byId = platform::appSearch().applicationsForIdentifier("com.example.mail");
  EXPECT_EQ(byId.paths, (std::vector<std::string>{"/Applications/Mail.app"}));
  EXPECT_EQ(platform::appSearch().applicationsForIdentifier("com.example.none").error, -10814);

  // Gathering needs 5 seconds but the query allows 0.6, so it returns unfinished and moves the
  // virtual clock by 0.6, not 5.
  s.appSearchGatherSeconds = 5;
  load(s);
  double start = desktop().now();
  auto slow = platform::appSearch().indexedQuery("Mail", 0.6);
  EXPECT_FALSE(slow.finished);
  EXPECT_NEAR(desktop().now() - start, 0.6, 1e-9);
}

}  // namespace
}  // namespace tamsel::sim
