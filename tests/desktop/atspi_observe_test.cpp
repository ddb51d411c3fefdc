// "observe" through the core on a real application that stops answering
// part-way through: the observation keeps to its time limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "main/frame/failure.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

size_t recordsOf(const Json& reply) { return reply.contains("elements") ? reply["elements"].size() : 0; }

class AtspiObserveTest : public LinuxPlatformFixture<> {
 protected:
  // Every observation reads the application: facts kept from the warm-up
  // would serve this one without a call left on the wire.
  AtspiObserveTest() : LinuxPlatformFixture({.keepFacts = false}) {}
};

TEST_F(AtspiObserveTest, AnApplicationStoppedMidWalkEndsWithinBudgetAndOneSlice) {
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(), 0u);
  observe::ObserveOptions options;
  ASSERT_TRUE(eventually(
      [&] {
        try {
          return recordsOf(observe::observe(app->pid(), options)) > 30;
        } catch (const Failure&) {
          return false;
        }
      },
      60));

  // Facts read ahead by the walk are on the wire, with the slice of their
  // time, when the application stops.
  options.budgetMs = 3000;
  options.readTimeoutMs = 1500;
  const platform::Pid pid = app->pid();
  std::thread stopper([pid] {
    pauseSeconds(0.01);
    kill(pid, SIGSTOP);
  });
  const double start = monotonicSeconds();
  std::optional<Json> reply;
  try {
    reply = observe::observe(pid, options);
  } catch (const Failure&) {
    // Stopped before the window was found: a failure, in time all the same.
  }
  const double took = monotonicSeconds() - start;
  stopper.join();
  kill(pid, SIGCONT);
  if (reply) {
    EXPECT_EQ((*reply)["complete"], false) << reply->dump().substr(0, 400);
  }
  // The time limit itself, budget plus one slice: reads sent ahead used to
  // cost a fresh slice each once their own had run out.
  EXPECT_LT(took, 3.0 + 1.5) << (reply ? reply->dump().substr(0, 200) : "failed");
}

}  // namespace
}  // namespace tamsel::desktoptest
