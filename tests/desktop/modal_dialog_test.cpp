// A menu item of mousepad (GTK 3) that opens a modal dialog: chosen by its
// shortcut, the dialog is observed as any window and closed by a key; pressed
// by element, GTK 3 runs the dialog inside the accessibility call, so the
// press answers at once and the next observe says which window keeps the
// application from answering. The X window list (xprop) is the independent reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

// The titles of the client windows, as the window manager lists them.
std::string clientTitles() {
  return commandOutput("for w in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,//g'); do xprop -id $w WM_NAME; done")
      .value_or("");
}

bool dialogShown() { return clientTitles().find("\"Save As\"") != std::string::npos; }

class ModalDialogTest : public LinuxPlatformFixture<> {
 protected:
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

TEST_F(ModalDialogTest, PressedByElementItAnswersAtOnceAndTheNextObserveNamesTheDialog) {
  if (!app_) return;
  auto file = recordOf("AXMenuBarItem", "File");
  ASSERT_TRUE(file);
  ASSERT_TRUE(press(*file).value("ok", false));
  std::optional<Json> item;
  ASSERT_TRUE(eventually([&] { return (item = recordOf("AXMenuItem", "Save As...")).has_value(); }, 10))
      << last_.dump();
  const double before = monotonicSeconds();
  Json pressed = press(*item);
  EXPECT_LT(monotonicSeconds() - before, 2.0);
  EXPECT_EQ(pressed.value("action", ""), "AXPress") << pressed.dump();
  ASSERT_TRUE(eventually(dialogShown, 10)) << clientTitles();
  // No key is sent while the dialog runs inside the call: one would hang
  // the application for good. It is ended with the test.
  Json observed = send({{"cmd", "observe"}});
  EXPECT_EQ(observed.value("error", ""), "WINDOW_NOT_FOUND") << observed.dump();
  const std::string message = observed.value("message", "");
  EXPECT_NE(message.find("the application does not answer; its front window \"Save As\" may be a dialog run inside "
                         "the call that opened it"),
            std::string::npos)
      << message;
  EXPECT_EQ(observed.value("delivery", "not_delivered"), "not_delivered");
}

}  // namespace
}  // namespace tamsel::desktoptest
