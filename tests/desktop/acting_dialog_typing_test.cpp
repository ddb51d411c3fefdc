// Typing into mousepad in the background while its window is closed: the
// close opens mousepad's own "save changes" dialog, and not one key may land
// in it. Read back by pyatspi.
#include <gtest/gtest.h>

#include <thread>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

namespace tamsel::desktoptest {
namespace {

std::optional<std::string> probe(platform::Pid pid, const std::string& args) {
  auto out = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_probe.py " +
                           std::to_string(pid) + " " + args + " 2>/dev/null");
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

/// Asks the window manager to close the window, as its close button does.
void requestClose(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = 2;  // a pager asks
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XCloseDisplay(d);
}

class ActingDialogTypingTest : public LinuxPlatformFixture<> {
 protected:
  ActingDialogTypingTest() : LinuxPlatformFixture({.pyatspi = true}) {}
};

TEST_F(ActingDialogTypingTest, KeysStopWhenTheTargetOpensADialog) {
  auto user = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(user);
  ASSERT_NE(user->waitForWindow(), 0u);
  auto target = DesktopApp::start("mousepad");
  ASSERT_TRUE(target);
  const unsigned long window = target->waitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(eventually([&] { return probe(target->pid(), "texts") == "[\"\"]"; }, 30))
      << probe(target->pid(), "texts").value_or("?");
  ASSERT_TRUE(platform::workspace().activate(user->pid()));
  ASSERT_TRUE(eventually([&] { return platform::workspace().frontmostApplication() == user->pid(); }, 10));

  // Digits, which the dialog's buttons do not take: GTK hands a modal
  // dialog the keys its main window gets, so keys already on their way when
  // mousepad opens it (one chunk at most) may reach it.
  std::string text;
  while (text.size() < 4000) text += "0123456789";
  std::thread closer([&] {
    pauseSeconds(0.3);
    requestClose(window);
  });
  Json reply = answer(Json{{"cmd", "type"}, {"id", 1}, {"pid", target->pid()}, {"text", text}, {"insert", false}},
                      handle);
  closer.join();

  EXPECT_EQ(reply["ok"], false) << reply.dump();
  EXPECT_EQ(reply["error"], "ACTION_UNCERTAIN") << reply.dump();
  EXPECT_EQ(reply["delivery"], "uncertain");
  const size_t typed = reply.value("typedCharacters", size_t{0});
  EXPECT_GT(typed, 0u) << reply.dump();
  EXPECT_LT(typed, text.size()) << reply.dump();

  // The dialog is still there, asking its question; the document holds no
  // more than what went out before it opened.
  std::optional<std::string> windows;
  EXPECT_TRUE(eventually(
      [&] {
        windows = probe(target->pid(), "windows");
        return windows && windows->find("save the changes") != std::string::npos;
      },
      10))
      << windows.value_or("?");
  pauseSeconds(0.5);
  windows = probe(target->pid(), "windows");
  EXPECT_NE(windows.value_or("").find("save the changes"), std::string::npos) << windows.value_or("?");
  auto texts = probe(target->pid(), "texts");
  ASSERT_TRUE(texts);
  Json shown = Json::parse(*texts, nullptr, false);
  ASSERT_TRUE(shown.is_array() && !shown.empty()) << *texts;
  const std::string document = shown[0].get<std::string>();
  EXPECT_LE(document.size(), typed);
  EXPECT_EQ(document, text.substr(0, document.size()));
}

}  // namespace
}  // namespace tamsel::desktoptest
