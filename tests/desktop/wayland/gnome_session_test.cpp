// The helper on GNOME's compositor without GNOME Shell (mutter, headless): the
// accessibility routes work, records carry no frame (no one knows where a
// window is), and everything that needs the window system refuses exactly.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/wayland/wayland_session.h"

namespace tamsel::waylandtest {
namespace {

using desktoptest::DesktopApp;
using desktoptest::eventually;

struct AppCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  const char* record;  ///< the helper's role of a text field
  const char* atspi;   ///< pyatspi's role of it
};

const AppCase kMousepad{"mousepad", "mousepad", {"--disable-server"}, "AXTextArea", "text"};
const AppCase kApps[] = {
    {"gtk3", "gtk3-widget-factory", {}, "AXTextField", "text"},
    {"gtk4", "gtk4-widget-factory", {}, "AXTextField", "text"},
    kMousepad,
    {"qt5", "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/widgets/lineedits/lineedits", {}, "AXTextField", "text"},
};

std::unique_ptr<DesktopApp> startApp(const AppCase& c) {
  auto app = DesktopApp::start(c.program, c.args);
  if (!app) return nullptr;
  if (!eventually([&] { return !atspiFind(app->pid(), c.atspi).is_null(); }, 30)) return nullptr;
  return app;
}

bool atspiShows(platform::Pid pid, const std::string& role, const std::string& text) {
  for (const auto& o : atspiObjects(pid))
    if (o.value("role", "") == role && o.value("text", "") == text) return true;
  return false;
}

// The first text of that role pyatspi reads, or "?" without one.
std::string atspiText(platform::Pid pid, const std::string& role) {
  Json t = atspiFind(pid, role);
  return t.value("text", std::string("?"));
}

class GnomeSession : public ::testing::TestWithParam<AppCase> {
 protected:
  void SetUp() override {
    if (auto why = gnomeSessionMissing(); !why.empty()) GTEST_SKIP() << why;
    helper_ = Helper::start();
    ASSERT_TRUE(helper_) << "the helper did not start";
  }
  Json call(Json request) { return helper_->call(std::move(request)); }
  std::unique_ptr<Helper> helper_;
};

// One refused command: its exact error and delivery.
struct Refusal {
  const char* what;
  Json request;  ///< without "cmd"'s target pid, added below
  const char* error;
  const char* delivery;  ///< "" where the reply carries none
};

TEST_P(GnomeSession, AccessibilityRoutesActAndWindowRoutesRefuse) {
  const AppCase& c = GetParam();
  // The user works in another application; nothing meant for the target may reach it.
  const AppCase& userCase = std::string(c.name) == "mousepad" ? kApps[0] : kMousepad;
  auto user = startApp(userCase);
  ASSERT_TRUE(user) << userCase.program << " did not come up";
  auto app = startApp(c);
  ASSERT_TRUE(app) << c.program << " did not come up";
  const platform::Pid pid = app->pid();
  const std::string userBefore = atspiText(user->pid(), userCase.atspi);

  Json apps = call({{"cmd", "apps"}});
  ASSERT_TRUE(apps.value("ok", false)) << apps.dump();
  bool listed = false;
  for (const auto& a : apps["apps"]) listed = listed || a.value("pid", 0) == pid;
  EXPECT_TRUE(listed) << "the applications on the accessibility bus: " << apps.dump();
  EXPECT_TRUE(!apps.contains("frontmost") || apps["frontmost"].is_null()) << "no one knows what is in front";

  Json windows = call({{"cmd", "windows"}, {"pid", pid}});
  EXPECT_TRUE(windows.value("ok", false)) << windows.dump();
  EXPECT_TRUE(windows["windows"].empty()) << windows.dump();

  // Records without a frame: the toolkit's numbers are relative to a window whose place no one knows.
  Json observation = call({{"cmd", "observe"}, {"pid", pid}});
  ASSERT_TRUE(observation.value("ok", false)) << observation.dump().substr(0, 400);
  ASSERT_FALSE(observation["elements"].empty());
  for (const auto& e : observation["elements"]) EXPECT_FALSE(e.contains("frame")) << e.dump();
  EXPECT_EQ(observation["window"]["frame"], (Json{{"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}));
  EXPECT_FALSE(observation["window"].contains("windowId")) << observation["window"].dump();
  const auto obs = observation.value("observationId", int64_t{0});
  Json field;
  for (const auto& e : observation["elements"]) {
    if (e.value("role", "") == c.record && e.value("enabled", true) && !e.value("secure", false)) {
      field = e;
      break;
    }
  }
  ASSERT_FALSE(field.is_null()) << "no " << c.record << " record";

  // setText and press go through the accessibility API.
  Json set = call({{"cmd", "setText"}, {"pid", pid}, {"element", field["id"]}, {"observationId", obs}, {"text", "set"}});
  EXPECT_TRUE(set.value("ok", false)) << set.dump();
  EXPECT_TRUE(eventually([&] { return atspiShows(pid, c.atspi, "set"); })) << "pyatspi: no \"set\"";
  Json pressed = call({{"cmd", "press"}, {"pid", pid}, {"element", field["id"]}, {"observationId", obs}});
  EXPECT_TRUE(pressed.value("ok", false)) << pressed.dump();
  const std::string after = atspiText(pid, c.atspi);

  // Nothing tells whose window holds the focus or where anything is: no keys, clicks or pictures.
  // Typed text would go in by insertion at the focused object, but headless mutter
  // activates no window (no seat), so no object holds the focus and none is guessed.
  const std::string png = ::testing::TempDir() + "gnome.png";
  const Refusal refusals[] = {
      {"key", {{"cmd", "key"}, {"keys", {"a"}}}, "EVENT_FAILED", "not_delivered"},
      {"type by keys", {{"cmd", "type"}, {"text", "line\n"}, {"insert", false}}, "EVENT_FAILED", "not_delivered"},
      {"type by insertion", {{"cmd", "type"}, {"text", "ins"}}, "EVENT_FAILED", "not_delivered"},
      {"click", {{"cmd", "click"}, {"x", 100}, {"y", 100}}, "POINT_OUTSIDE_APP", "not_delivered"},
      {"scroll", {{"cmd", "scroll"}, {"x", 100}, {"y", 100}, {"dy", -3}}, "POINT_OUTSIDE_APP", "not_delivered"},
      {"target at a point", {{"cmd", "target"}, {"x", 100}, {"y", 100}}, "TARGET_UNVERIFIABLE", ""},
      {"capture", {{"cmd", "capture"}, {"windowId", 1}, {"path", png}}, "CAPTURE_FAILED", ""},
  };
  for (const Refusal& r : refusals) {
    Json request = r.request;
    if (std::string(r.what) != "capture") request["pid"] = pid;
    Json reply = call(request);
    EXPECT_FALSE(reply.value("ok", true)) << r.what << ": " << reply.dump();
    if (*r.error) {
      EXPECT_EQ(reply.value("error", ""), r.error) << r.what << ": " << reply.dump();
    }
    if (*r.delivery) {
      EXPECT_EQ(reply.value("delivery", ""), r.delivery) << r.what << ": " << reply.dump();
    }
  }

  desktoptest::pauseSeconds(0.5);
  EXPECT_EQ(atspiText(pid, c.atspi), after) << "a refused command changed the field";
  EXPECT_EQ(atspiText(user->pid(), userCase.atspi), userBefore) << "the user's application got input";
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GnomeSession, ::testing::ValuesIn(kApps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::waylandtest
