// The window list and the workspace against real toolkit windows, checked
// against what the X tools report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/desktop/support/linux_platform_fixture.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"

namespace tamsel::desktoptest {
namespace {

using platform::Pid;
using platform::Rect;
using platform::WindowInfo;

// Starts GTK demo programs, takes their window ids, and compares what the platform layer says
// about them with the output of xwininfo and xprop. startApp() leaves the id of the newest window
// in window_, which listed() then looks up in the platform's list, while the free functions below
// parse the tools' text into the same types for a direct comparison. The remaining tests cover
// activation order, the description of running programs and the lookup of programs by name. A test
// that starts two programs has to copy window_ in between.
class X11DesktopTest : public LinuxPlatformFixture<> {
 protected:
  X11DesktopTest() : LinuxPlatformFixture({.trust = false}) {}

  // Null means that the program did not start or showed no window; in the second case the app
  // object is dropped here and window_ is 0.
  std::unique_ptr<DesktopApp> startApp(const std::string& program) {
    auto app = DesktopApp::start(program);
    if (!app) return nullptr;
    window_ = app->waitForWindow();
    return window_ ? std::move(app) : nullptr;
  }

  // A failed listing and a window missing from the list both give nullopt, so a caller cannot tell
  // them apart.
  std::optional<WindowInfo> listed(unsigned long window) {
    auto list = platform_->windowServer->windowList(true);
    if (!list) return std::nullopt;
    for (const auto& w : *list)
      if (w.number == static_cast<int64_t>(window)) return w;
    return std::nullopt;
  }

  unsigned long window_ = 0;
};

// The number after "label:" in xwininfo's output; -1 when missing.
long field(const std::string& text, const std::string& label) {
  // The first "label:" in the text counts, and the match is case-sensitive, so "Width" does not
  // hit "Border width:". strtol skips the blanks after the colon and stops at the first character
  // that is no digit: "Width: 640" gives 640.
  auto at = text.find(label + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + label.size() + 1, nullptr, 10);
}

// The outer frame xwininfo and xprop report: the client area plus the
// window manager's decorations.
std::optional<Rect> frameFromXTools(unsigned long window) {
  auto id = std::to_string(window);
  auto info = commandOutput("xwininfo -id " + id);
  auto extents = commandOutput("xprop -id " + id + " _NET_FRAME_EXTENTS");
  if (!info || !extents) return std::nullopt;
  double left = 0, right = 0, top = 0, bottom = 0;
  // _NET_FRAME_EXTENTS lists left, right, top, bottom, in that order. When the property is unset
  // xprop prints no "= ", and the result is nullopt.
  auto eq = extents->find("= ");
  if (eq == std::string::npos ||
      std::sscanf(extents->c_str() + eq + 2, "%lf, %lf, %lf, %lf", &left, &right, &top, &bottom) != 4)
    return std::nullopt;
  double x = field(*info, "Absolute upper-left X"), y = field(*info, "Absolute upper-left Y");
  double w = field(*info, "Width"), h = field(*info, "Height");
  // A client of 400x300 at (100, 80) with extents 5, 5, 25, 5 gives the origin (95, 55) and the
  // size 410x330.
  return Rect{{x - left, y - top}, {w + left + right, h + top + bottom}};
}

// The text of a string property as xprop prints it (= "text").
std::optional<std::string> quotedProperty(unsigned long window, const std::string& property) {
  auto out = commandOutput("xprop -id " + std::to_string(window) + " " + property);
  if (!out) return std::nullopt;
  auto open = out->find("= \"");
  auto close = out->rfind('"');
  // The match starts at "=", so the opening quote is at open + 2 and the text at open + 3. If the
  // last quote in the output is the opening one, there is no closing quote and no text; an empty
  // title, = "", has its closing quote at open + 3 and gives an empty string.
  if (open == std::string::npos || close <= open + 2) return std::nullopt;
  return out->substr(open + 3, close - open - 3);
}

class X11ToolkitWindowTest : public X11DesktopTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(X11ToolkitWindowTest, ListsTheWindowAsTheXToolsReportIt) {
  auto app = startApp(GetParam());
  ASSERT_TRUE(app) << GetParam() << " showed no window";
  auto entry = listed(window_);
  ASSERT_TRUE(entry) << "window " << window_ << " is not in the list";
  auto expected = frameFromXTools(window_);
  ASSERT_TRUE(expected);
  EXPECT_EQ(entry->bounds, *expected);
  EXPECT_EQ(entry->title, quotedProperty(window_, "_NET_WM_NAME"));
  EXPECT_EQ(entry->ownerPid, app->pid());
  EXPECT_EQ(entry->layer, 0);
  EXPECT_EQ(entry->onScreen, true);
  EXPECT_EQ(entry->alpha, 1.0);
  ASSERT_TRUE(entry->ownerName);
  EXPECT_FALSE(entry->ownerName->empty());
}

INSTANTIATE_TEST_SUITE_P(WidgetFactories, X11ToolkitWindowTest,
                         ::testing::Values("gtk3-widget-factory", "gtk4-widget-factory"));

TEST_F(X11DesktopTest, FrontApplicationFollowsActivationAndLeadsTheList) {
  auto gtk3 = startApp("gtk3-widget-factory");
  ASSERT_TRUE(gtk3);
  unsigned long gtk3Window = window_;
  auto gtk4 = startApp("gtk4-widget-factory");
  ASSERT_TRUE(gtk4);
  unsigned long gtk4Window = window_;
  auto& ws = *platform_->workspace;

  auto frontIs = [&](Pid pid) { return ws.frontmostApplication() == pid; };
  // A window that is not in the list gets the list's size as its position, so a missing front
  // window fails the comparison below instead of passing as first.
  auto position = [&](unsigned long w) {
    auto list = platform_->windowServer->windowList(true).value_or(std::vector<WindowInfo>{});
    return std::find_if(list.begin(), list.end(),
                        [&](const WindowInfo& i) { return i.number == int64_t(w); }) -
           list.begin();
  };
  // The program started first is activated first, then the other one, so the order has to change
  // with activation and cannot merely reflect which program started last.
  for (auto [app, window, other] :
       {std::tuple{gtk3.get(), gtk3Window, gtk4Window}, std::tuple{gtk4.get(), gtk4Window, gtk3Window}}) {
    ASSERT_TRUE(ws.activate(app->pid()));
    // Activation is asynchronous, so the list order and the active flag are read after waiting for
    // the new front application.
    EXPECT_TRUE(eventually([&] { return frontIs(app->pid()); }))
        << "pid " << app->pid() << " never came to front";
    EXPECT_LT(position(window), position(other)) << "the front window is not listed first";
    auto described = ws.application(app->pid());
    ASSERT_TRUE(described);
    EXPECT_TRUE(described->active);
  }
}

TEST_F(X11DesktopTest, DescribesRunningApplicationsFromProcfs) {
  auto app = startApp("gtk3-widget-factory");
  ASSERT_TRUE(app);
  auto apps = platform_->workspace->runningApplications();
  auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == app->pid(); });
  ASSERT_NE(it, apps.end());
  EXPECT_EQ(it->bundleId, "gtk3-widget-factory");
  EXPECT_EQ(it->executablePath, "/usr/bin/gtk3-widget-factory");
  // There are no bundles here: the identifier is the executable's file name, and the bundle path
  // is the executable's own path.
  EXPECT_EQ(it->bundlePath, it->executablePath);
  EXPECT_EQ(it->policy, platform::ActivationPolicy::Regular);
  EXPECT_FALSE(it->terminated);
  ASSERT_TRUE(it->name);
  EXPECT_FALSE(it->name->empty());
  // A process without windows is no application.
  EXPECT_FALSE(platform_->workspace->application(getpid()));
}

TEST_F(X11DesktopTest, KnowsItsOwnBundleAndFindsProgramsByName) {
  auto own = platform_->workspace->ownBundle();
  EXPECT_EQ(own.identifier, "tamsel_desktop_tests");
  // rfind finds the last slash, and the rest is the file name; without a slash npos + 1 wraps to 0
  // and the whole path is compared.
  EXPECT_EQ(own.path.substr(own.path.rfind('/') + 1), "tamsel_desktop_tests");
  // The application's desktop entry; a program without one is no application.
  EXPECT_EQ(platform_->workspace->fullPathForApplication("gtk3-widget-factory"),
            "/usr/share/applications/gtk3-widget-factory.desktop");
  EXPECT_EQ(platform_->workspace->fullPathForApplication("xprop"), std::nullopt);
  EXPECT_EQ(platform_->workspace->fullPathForApplication("no-such-program-here"), std::nullopt);
}

}  // namespace
}  // namespace tamsel::desktoptest
