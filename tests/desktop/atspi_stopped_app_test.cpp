// Commands on a real application that stopped answering (SIGSTOP): each
// costs about one read slice, not one per read, and none reports an empty
// success.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

class AtspiStoppedAppTest : public LinuxPlatformFixture<> {};

TEST_F(AtspiStoppedAppTest, EachCommandCostsAboutOneSliceAndSaysItIsIncomplete) {
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(), 0u);
  const platform::Pid pid = app->pid();
  Json observed;
  ASSERT_TRUE(eventually(
      [&] {
        observed = answer({{"cmd", "observe"}, {"pid", pid}}, handle);
        return observed["ok"] == true && observed["elements"].size() > 30;
      },
      60));
  // While it answers, a find is complete (a loaded machine may need a few tries).
  ASSERT_TRUE(eventually(
      [&] { return answer({{"cmd", "find"}, {"pid", pid}, {"text", "a"}}, handle).value("complete", true); }, 60));

  kill(pid, SIGSTOP);
  // Facts kept true by the toolkit's events serve reads within a few
  // milliseconds of the last round trip; past that a read finds it stopped.
  pauseSeconds(0.1);
  struct Case {
    const char* name;
    Json request;
  };
  const Case cases[] = {
      {"find", {{"cmd", "find"}, {"text", "a"}}},
      {"observe", {{"cmd", "observe"}}},
      {"elementTarget",
       {{"cmd", "elementTarget"}, {"element", 5}, {"observationId", observed["observationId"]}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = c.request;
    request["pid"] = pid;
    const double start = monotonicSeconds();
    Json reply = answer(request, handle);
    const double took = monotonicSeconds() - start;
    std::printf("%s on a stopped app: %.2f s\n", c.name, took);
    if (std::string(c.name) == "find") {
      EXPECT_EQ(reply["complete"], false) << reply.dump();
    }
    if (std::string(c.name) == "observe") {
      if (reply["ok"] == true) {
        EXPECT_EQ(reply["complete"], false) << reply.dump().substr(0, 300);
      } else {
        EXPECT_EQ(reply["error"], "WINDOW_NOT_FOUND");
        EXPECT_EQ(reply["message"], "the application does not answer");
      }
    }
    if (std::string(c.name) == "elementTarget") {
      EXPECT_FALSE(reply.contains("targetToken")) << reply.dump();
    }
    // One slice of 1.5 s and the floor for every later read; room for a loaded machine.
    EXPECT_LT(took, 6.0) << reply.dump().substr(0, 300);
  }
  kill(pid, SIGCONT);
}

}  // namespace
}  // namespace tamsel::desktoptest
