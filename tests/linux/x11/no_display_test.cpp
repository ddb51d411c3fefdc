// Without an X display every X11 service answers at once, empty or false.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/workspace/x11_workspace.h"
#include "platform/linux/x11/clock.h"
#include "platform/linux/input/x11_input_events.h"
#include "platform/linux/x11/window_server.h"
#include "platform/platform.h"

namespace tamsel::linuxdesk {
namespace {

TEST(X11NoDisplayTest, EveryServiceAnswersEmptyOrFalse) {
  // A display name that nothing serves, whatever the environment says.
  const std::string nowhere = ":9753";
  // One connection shared by the services below. Constructing it with an unreachable name must not
  // fail; the failure shows in each answer.
  auto x = std::make_shared<X11Connection>(nowhere);
  auto workspace = makeX11Workspace(x);
  auto windows = makeX11WindowServer(x, nowhere);
  auto input = makeX11Input(x);
  auto clock = makeX11Clock(x);

  EXPECT_TRUE(workspace->runningApplications().empty());
  EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
  EXPECT_EQ(workspace->application(1), std::nullopt);
  EXPECT_FALSE(workspace->activate(1));
  // The program's own bundle doesn't depend on the display, so it still has a path.
  EXPECT_FALSE(workspace->ownBundle().path.empty());

  // No value, not an empty list: the windows are unknown, which differs from there being none.
  EXPECT_EQ(windows->windowList(true), std::nullopt);
  auto content = windows->shareableContent();
  EXPECT_FALSE(content.ok);
  EXPECT_EQ(content.error, "The X display cannot be opened.");
  auto shot = windows->captureWindow(1, 10, 10, false);
  EXPECT_FALSE(shot.ok);
  EXPECT_EQ(shot.error, "The X display cannot be opened.");
  EXPECT_FALSE(windows->preflightCaptureAccess());
  EXPECT_FALSE(windows->requestCaptureAccess());

  EXPECT_NE(input->postKeyboardEvent(1, {0, true, 0, u"a"}), platform::KeyPost::Posted);
  EXPECT_FALSE(input->postMouseEvent({}));
  EXPECT_FALSE(input->postScrollEvent({}, -3));
  EXPECT_EQ(input->pointerLocation(), std::nullopt);
  // Has no result to check; it only has to return without a display.
  input->warpPointer({1, 1});
  // Unknown idle time reads as 0, as if input had just happened.
  EXPECT_EQ(input->secondsSinceLastInput(), 0);

  // The clock keeps working: the run loop must last its full 0.01 seconds though no X events can
  // arrive.
  double before = clock->uptime();
  clock->runLoop(0.01);
  EXPECT_GE(clock->uptime() - before, 0.01);
  // Wall time counts seconds since 1970, so it is far larger than an uptime would be.
  EXPECT_GT(clock->wallTime(), 1.6e9);
}

TEST(X11NoDisplayTest, FactoryBuildsEveryServiceWithoutADisplay) {
  // The services connect lazily, so the display stays unreachable until the checks are done.
  const char* saved = std::getenv("DISPLAY");
  // Copied because the setenv below may invalidate the pointer from getenv. Afterwards `saved`
  // only tells whether the variable was set, so an unset one is unset again and not left empty.
  std::string keep = saved ? saved : "";
  setenv("DISPLAY", ":9753", 1);
  std::string error;
  auto p = platform::makePlatform(0, nullptr, &error);
  ASSERT_TRUE(p) << error;
  EXPECT_TRUE(p->accessibility && p->workspace && p->windowServer && p->input && p->processes && p->clock &&
              p->appSearch && p->bundles);
  EXPECT_TRUE(p->workspace->runningApplications().empty());
  EXPECT_FALSE(p->windowServer->preflightCaptureAccess());
  // Destroyed before DISPLAY is restored, so no service can reach the real display.
  p.reset();
  if (saved)
    setenv("DISPLAY", keep.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
}  // namespace tamsel::linuxdesk
