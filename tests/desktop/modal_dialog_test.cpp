// A menu item of mousepad (GTK 3) that opens a modal dialog: chosen by its
// shortcut, the dialog is observed as any window and closed by a key; pressed
// by element, GTK 3 runs the dialog inside the accessibility call, so the
// press answers uncertain, naming the window, the next observe names it too,
// and keys are refused (one would hang the application) until the dialog is
// closed by its window manager. The X window list (xprop) and pyatspi, which
// reads over the bus, are the independent readers.
#include <gtest/gtest.h>

#include <algorithm>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

namespace tamsel::desktoptest {
namespace {

// The titles of the client windows, as the window manager lists them.
std::string clientTitles() {
  return commandOutput("for w in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,//g'); do xprop -id $w WM_NAME; done")
      .value_or("");
}

bool dialogShown() { return clientTitles().find("\"Save As\"") != std::string::npos; }

/// The X window of the client titled "Save As", 0 when none.
unsigned long dialogWindow() {
  auto id = commandOutput(
      "for w in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,//g'); do "
      "xprop -id $w WM_NAME | grep -q '\"Save As\"' && echo $w; done");
  return id && !id->empty() ? std::stoul(*id, nullptr, 16) : 0;
}

/// Asks the window manager to close the window, as its close button does:
/// no key event, so nothing the application's key handling could hang on.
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

/// pyatspi's reading, over the bus: it answers while the dialog runs.
std::optional<std::string> probe(platform::Pid pid, const std::string& args) {
  auto out = commandOutput("timeout 10 /usr/bin/python3 " TAMSEL_SOURCE_DIR
                           "/tests/desktop/support/pyatspi_probe.py " +
                           std::to_string(pid) + " " + args + " 2>/dev/null");
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

class ModalDialogTest : public LinuxPlatformFixture<> {
 protected:
  ModalDialogTest() : LinuxPlatformFixture({.pyatspi = true}) {}
  void SetUp() override {
    LinuxPlatformFixture::SetUp();
    if (!platform_ || IsSkipped()) return;
    if (!commandOutput("command -v mousepad >/dev/null")) GTEST_SKIP() << "mousepad";
    app_ = DesktopApp::start("mousepad");
    ASSERT_TRUE(app_);
    ASSERT_NE(app_->waitForWindow(), 0u);
    ASSERT_TRUE(eventually([&] { return recordOf("AXMenuBarItem", "File").has_value(); }, 30));
  }
  Json send(Json request) {
    request["id"] = ++id_;
    request["pid"] = app_->pid();
    return answer(request, handle);
  }
  /// The record of the latest observation with this role and label.
  std::optional<Json> recordOf(const std::string& role, const std::string& label) {
    last_ = send({{"cmd", "observe"}, {"maxElements", 2000}});
    for (const auto& r : last_.value("elements", Json::array())) {
      if (r.value("role", "") == role && r.value("label", "") == label) return r;
    }
    return std::nullopt;
  }
  Json press(const Json& record) {
    return send({{"cmd", "press"}, {"element", record["id"]}, {"observationId", last_["observationId"]}});
  }

  std::unique_ptr<DesktopApp> app_;
  Json last_;
  int id_ = 0;
};

TEST_F(ModalDialogTest, ByItsShortcutTheDialogIsObservedAndClosedByAKey) {
  if (!app_) return;
  Json items = send({{"cmd", "menuForKeys"}, {"keys", {"ctrl", "shift", "s"}}});
  ASSERT_EQ(items.value("items", Json::array()).size(), 1u) << items.dump();
  EXPECT_EQ(items["items"][0]["path"], Json::array({"File", "Save As..."}));
  EXPECT_TRUE(send({{"cmd", "key"}, {"keys", {"ctrl", "shift", "s"}}}).value("ok", false));
  ASSERT_TRUE(eventually(dialogShown, 10)) << clientTitles();
  // The dialog's own buttons are records of the next observation.
  EXPECT_TRUE(eventually([&] { return recordOf("AXButton", "Cancel").has_value(); }, 10)) << last_.dump();
  EXPECT_TRUE(send({{"cmd", "key"}, {"keys", {"escape"}}}).value("ok", false));
  EXPECT_TRUE(eventually([] { return !dialogShown(); }, 10)) << clientTitles();
  EXPECT_TRUE(recordOf("AXMenuBarItem", "File").has_value()) << last_.dump();
}

TEST_F(ModalDialogTest, PressedByElementItAnswersUncertainRefusesKeysAndTheAppLivesOn) {
  if (!app_) return;
  ASSERT_TRUE(eventually([&] { return probe(app_->pid(), "texts") == "[\"\"]"; }, 30));
  auto file = recordOf("AXMenuBarItem", "File");
  ASSERT_TRUE(file);
  ASSERT_TRUE(press(*file).value("ok", false));
  std::optional<Json> item;
  ASSERT_TRUE(eventually([&] { return (item = recordOf("AXMenuItem", "Save As...")).has_value(); }, 10))
      << last_.dump();
  const double before = monotonicSeconds();
  Json pressed = press(*item);
  EXPECT_LT(monotonicSeconds() - before, 3.0);
  EXPECT_EQ(pressed.value("error", ""), "ACTION_UNCERTAIN") << pressed.dump();
  EXPECT_EQ(pressed.value("delivery", ""), "uncertain");
  EXPECT_EQ(pressed.value("action", ""), "AXPress");
  EXPECT_EQ(pressed.value("window", ""), "Save As");
  EXPECT_NE(pressed.value("message", "").find("the press opened the window \"Save As\" and the application runs "
                                              "it inside the press"),
            std::string::npos)
      << pressed.dump();
  ASSERT_TRUE(eventually(dialogShown, 10)) << clientTitles();

  Json observed = send({{"cmd", "observe"}});
  EXPECT_EQ(observed.value("error", ""), "WINDOW_NOT_FOUND") << observed.dump();
  EXPECT_NE(observed.value("message", "").find("the application does not answer; its front window \"Save As\" "
                                               "may be a dialog run inside the call that opened it"),
            std::string::npos)
      << observed.dump();

  // Any key now would hang the application for good: each is refused, nothing sent.
  const Json refusals[] = {{{"cmd", "key"}, {"keys", {"escape"}}},
                           {{"cmd", "key"}, {"keys", {"a"}}},
                           {{"cmd", "type"}, {"text", "lost"}}};
  for (const Json& request : refusals) {
    SCOPED_TRACE(request.dump());
    Json refused = send(request);
    EXPECT_EQ(refused.value("error", ""), "EVENT_FAILED") << refused.dump();
    EXPECT_EQ(refused.value("delivery", ""), "not_delivered");
    EXPECT_NE(refused.value("message", "").find("the application does not answer while its window \"Save As\" "
                                                 "is open"),
              std::string::npos)
        << refused.dump();
  }
  EXPECT_TRUE(dialogShown()) << clientTitles();
  // Alive: over the bus it still answers, the dialog among its windows.
  EXPECT_NE(probe(app_->pid(), "windows").value_or("").find("Save As"), std::string::npos);

  const unsigned long dialog = dialogWindow();
  ASSERT_NE(dialog, 0u) << clientTitles();
  requestClose(dialog);
  ASSERT_TRUE(eventually([] { return !dialogShown(); }, 10)) << clientTitles();
  EXPECT_TRUE(eventually([&] { return recordOf("AXMenuBarItem", "File").has_value(); }, 10)) << last_.dump();
  EXPECT_EQ(probe(app_->pid(), "texts"), "[\"\"]");
  EXPECT_TRUE(send({{"cmd", "key"}, {"keys", {"escape"}}}).value("ok", false));
}

}  // namespace
}  // namespace tamsel::desktoptest
