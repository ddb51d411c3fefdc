// Acting on an application in the background while the user types in
// another: whatever the helper can or cannot deliver, nothing lands in the
// user's application and its front is kept. Read back by pyatspi and xprop.
#include <gtest/gtest.h>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

// The first showing editable text of the process: "set" replaces its text
// with argv[3] and focuses it, "read" prints it.
constexpr const char* kTextScript = R"py(
import sys, pyatspi
pid, mode = int(sys.argv[1]), sys.argv[2]
app = next(a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid)
def editable(acc):
    s = acc.getState()
    return (acc.getRole() in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT) and s.contains(pyatspi.STATE_EDITABLE)
            and s.contains(pyatspi.STATE_SHOWING))
field = pyatspi.findDescendant(app, editable, True)
if mode == "set":
    field.queryEditableText().setTextContents(sys.argv[3])
    field.queryComponent().grabFocus()
    print("ok")
else:
    sys.stdout.write(field.queryText().getText(0, -1))
)py";

std::optional<std::string> text(platform::Pid pid, const std::string& mode, const std::string& arg = "") {
  return commandOutput("/usr/bin/python3 -c '" + std::string(kTextScript) + "' " + std::to_string(pid) + " " +
                       mode + " '" + arg + "' 2>/dev/null");
}

// The pid of the window manager's active window, as xprop reads it.
std::optional<std::string> activePid() {
  auto out = commandOutput(
      "w=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //'); xprop -id \"$w\" _NET_WM_PID | sed 's/.*= //'");
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

class ActingSafetyTest : public LinuxPlatformFixture<> {
 protected:
  ActingSafetyTest() : LinuxPlatformFixture({.pyatspi = true}) {}
};

TEST_F(ActingSafetyTest, BackgroundKeysNeverReachTheUsersApplication) {
  auto target = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(target);
  ASSERT_NE(target->waitForWindow(), 0u);
  auto user = DesktopApp::start("mousepad");
  ASSERT_TRUE(user);
  ASSERT_NE(user->waitForWindow(), 0u);
  ASSERT_TRUE(platform::workspace().activate(user->pid()));
  const std::string userPid = std::to_string(user->pid());
  ASSERT_TRUE(eventually([&] { return activePid() == userPid; }, 10));
  const std::string userText = "the users own words \xC3\xBC";
  ASSERT_TRUE(eventually([&] { return text(user->pid(), "set", userText) == "ok\n"; }, 30));
  ASSERT_TRUE(eventually([&] { return text(user->pid(), "read") == userText; }, 10));

  const Json requests[] = {
      {{"cmd", "type"}, {"text", "leak"}, {"insert", false}},
      {{"cmd", "type"}, {"text", "leak"}},
      {{"cmd", "key"}, {"keys", {"ctrl", "a"}}},
      {{"cmd", "key"}, {"keys", {"return"}}},
  };
  for (Json request : requests) {
    SCOPED_TRACE(request.dump());
    request["id"] = 1;
    request["pid"] = target->pid();
    Json reply = answer(request, handle);
    if (reply["ok"] != true) {
      EXPECT_EQ(reply["delivery"], "not_delivered") << reply.dump();
    }
    pauseSeconds(0.3);
    EXPECT_EQ(text(user->pid(), "read"), userText) << reply.dump();
    EXPECT_EQ(activePid(), userPid) << reply.dump();
  }
}

}  // namespace
}  // namespace tamsel::desktoptest
