// An X server that goes away mid-session: the services answer empty or
// false instead of ending the process, and find the server again once it
// is back.
#include <gtest/gtest.h>

#include "platform/linux/workspace/x11_workspace.h"
#include "platform/linux/input/x11_input_events.h"
#include "platform/linux/x11/window_server.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/private_server.h"

namespace tamsel::desktoptest {
namespace {

// Runs the window, input and workspace services over one shared connection to a private X server,
// stops that server, and starts another under the same display name. The services are never
// rebuilt, so recovery has to happen beneath the calls made here. The checks before the stop
// matter: they prove that the connection was live and had something to lose.
TEST(X11DisplayLossTest, ServicesSurviveTheServerAndReconnect) {
  if (!commandOutput("command -v Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  auto server = std::make_unique<PrivateServer>();
  ASSERT_FALSE(server->display().empty());
  const std::string display = server->display();
  auto x = std::make_shared<linuxdesk::X11Connection>(display);
  auto windows = linuxdesk::makeX11WindowServer(x, display);
  auto input = linuxdesk::makeX11Input(x);
  auto workspace = linuxdesk::makeX11Workspace(x);
  ASSERT_TRUE(windows->windowList(true).has_value());
  ASSERT_TRUE(windows->preflightCaptureAccess());
  ASSERT_TRUE(input->pointerLocation().has_value());

  server->stop();
  // Repeated so that calls made after the first failure are covered too, when the loss has already
  // been noticed.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(windows->windowList(true), std::nullopt);
    EXPECT_FALSE(windows->shareableContent().ok);
    EXPECT_FALSE(windows->preflightCaptureAccess());
    EXPECT_EQ(input->pointerLocation(), std::nullopt);
    EXPECT_FALSE(input->postMouseEvent({}));
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
  }

  // The connection was made for this display name, so a server under another one would not be
  // found.
  server = std::make_unique<PrivateServer>(display);
  // Polled, because the first calls after the restart may still fail.
  EXPECT_TRUE(eventually([&] { return input->pointerLocation().has_value(); }, 5));
  EXPECT_TRUE(eventually([&] { return windows->preflightCaptureAccess(); }, 5));
  EXPECT_TRUE(windows->windowList(true).has_value());
}

}  // namespace
}  // namespace tamsel::desktoptest
