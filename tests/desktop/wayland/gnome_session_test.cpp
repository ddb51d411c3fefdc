// The helper on GNOME's compositor without GNOME Shell (mutter, headless): the
// accessibility routes work, and everything that needs the window system refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/wayland/wayland_session.h"

namespace tamsel::waylandtest {
namespace {

using desktoptest::DesktopApp;
using desktoptest::eventually;

class GnomeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = gnomeSessionMissing(); !why.empty()) GTEST_SKIP() << why;
    helper_ = Helper::start();
    ASSERT_TRUE(helper_) << "the helper did not start";
  }
  Json call(Json request) { return helper_->call(std::move(request)); }
  std::unique_ptr<Helper> helper_;
};

TEST_F(GnomeSession, AccessibilityRoutesActAndWindowRoutesRefuse) {
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  ASSERT_TRUE(eventually([&] { return !atspiFind(pid, "toggle button", "togglebutton").is_null(); }, 30));

  Json apps = call({{"cmd", "apps"}});
  ASSERT_TRUE(apps.value("ok", false));
  bool listed = false;
  for (const auto& a : apps["apps"]) listed = listed || a.value("pid", 0) == pid;
  EXPECT_TRUE(listed) << "the applications on the accessibility bus: " << apps.dump();

  Json observation = call({{"cmd", "observe"}, {"pid", pid}});
  ASSERT_TRUE(observation.value("ok", false));
  const auto obs = observation.value("observationId", int64_t{0});
  Json toggle, entry;
  for (const auto& e : observation["elements"]) {
    if (toggle.is_null() && e.value("label", "") == "togglebutton" && e.value("enabled", true) &&
        e.value("value", "") == "0")
      toggle = e;
    if (entry.is_null() && e.value("role", "") == "AXTextField" && e.value("enabled", true)) entry = e;
  }
  ASSERT_FALSE(toggle.is_null());
  ASSERT_FALSE(entry.is_null());

  // press and setText go through the accessibility API; pyatspi reads the effects.
  Json pressed = call({{"cmd", "press"}, {"pid", pid}, {"element", toggle["id"]}, {"observationId", obs}});
  EXPECT_TRUE(pressed.value("ok", false)) << pressed.dump();
  Json set = call({{"cmd", "setText"}, {"pid", pid}, {"element", entry["id"]}, {"observationId", obs}, {"text", "gnome"}});
  EXPECT_TRUE(set.value("ok", false)) << set.dump();
  EXPECT_TRUE(eventually([&] {
    for (const auto& o : atspiObjects(pid)) if (o.value("text", "") == "gnome") return true;
    return false;
  }));

  // No window list, no picture, no keys or clicks: nothing tells whose window has the focus.
  Json windows = call({{"cmd", "windows"}, {"pid", pid}});
  EXPECT_TRUE(windows.value("ok", false));
  EXPECT_TRUE(windows["windows"].empty()) << windows.dump();
  Json capture = call({{"cmd", "capture"}, {"windowId", 1}, {"path", ::testing::TempDir() + "gnome.png"}});
  EXPECT_EQ(capture.value("error", ""), "CAPTURE_FAILED") << capture.dump();
  Json key = call({{"cmd", "key"}, {"pid", pid}, {"keys", {"a"}}});
  EXPECT_EQ(key.value("delivery", ""), "not_delivered") << key.dump();
  Json typed = call({{"cmd", "type"}, {"pid", pid}, {"text", "line\n"}, {"insert", false}});
  EXPECT_EQ(typed.value("delivery", ""), "not_delivered") << typed.dump();
  Json click = call({{"cmd", "click"}, {"pid", pid}, {"x", 100}, {"y", 100}});
  EXPECT_FALSE(click.value("ok", true)) << click.dump();
  EXPECT_TRUE(eventually([&] {
    for (const auto& o : atspiObjects(pid)) if (o.value("text", "") == "gnome") return true;
    return false;
  })) << "a refused command changed the entry";
}

}  // namespace
}  // namespace tamsel::waylandtest
