// Typing into a real toolkit's text entry, read back through the
// accessibility bus by an independent client (pyatspi).
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

// Finds the first showing editable text of the process; "focus" gives it
// the keyboard focus, "read" prints its text.
constexpr const char* kEntryScript = R"py(
import sys, pyatspi
pid, mode = int(sys.argv[1]), sys.argv[2]
app = next(a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid)
def editable(acc):
    s = acc.getState()
    return (acc.getRole() in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT) and s.contains(pyatspi.STATE_EDITABLE)
            and s.contains(pyatspi.STATE_SHOWING))
entry = pyatspi.findDescendant(app, editable, True)
if mode == "focus":
    entry.queryComponent().grabFocus()
    entry.queryEditableText().setTextContents("")
    print("ok")
else:
    print(entry.queryText().getText(0, -1))
)py";

// The script reaches python between single quotes, so it must not contain a single quote itself:
// the shell would end the argument there. What the script writes to standard error is discarded.
// One trailing newline, the one print() adds, is dropped, so an entry holding "abc" yields "abc"
// and can be compared exactly.
std::optional<std::string> entry(platform::Pid pid, const std::string& mode) {
  auto out = commandOutput("/usr/bin/python3 -c '" + std::string(kEntryScript) + "' " + std::to_string(pid) +
                           " " + mode + " 2>/dev/null");
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

class X11ToolkitTypingTest : public LinuxPlatformFixture<> {
 protected:
  X11ToolkitTypingTest() : LinuxPlatformFixture({.trust = false, .pyatspi = true}) {}
};

TEST_F(X11ToolkitTypingTest, TextTypedIntoAGtkEntryArrives) {
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(), 0u);
  ASSERT_TRUE(platform_->workspace->activate(app->pid()));
  ASSERT_TRUE(eventually([&] { return platform_->workspace->frontmostApplication() == app->pid(); }));
  // Besides taking the focus, this empties the entry, so the comparison at the end sees the typed
  // text alone.
  ASSERT_EQ(entry(app->pid(), "focus"), "ok") << "no editable entry found through the accessibility bus";
  pauseSeconds(0.3);

  const std::u16string text = u"typed \u00fcber X";
  ASSERT_EQ(platform_->input->postKeyboardEvent(app->pid(), {0, true, 0, text}), platform::KeyPost::Posted);
  // Key-down and key-up carry the same text; the exact comparison below would fail if both
  // inserted it.
  ASSERT_EQ(platform_->input->postKeyboardEvent(app->pid(), {0, false, 0, text}), platform::KeyPost::Posted);
  // Posted does not show that the toolkit has handled the events, so the entry is polled, with the
  // script run anew for a poll.
  EXPECT_TRUE(eventually([&] { return entry(app->pid(), "read") == "typed \u00fcber X"; }, 5))
      << "the entry holds: " << entry(app->pid(), "read").value_or("(unreadable)");
}

}  // namespace
}  // namespace tamsel::desktoptest
