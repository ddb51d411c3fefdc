// An X11 application under sway's XWayland: in the compositor's tree like the
// native ones, so it takes the wlroots routes (frames, keys, pointer, capture).
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/wayland/wayland_session.h"

namespace tamsel::waylandtest {
namespace {

using desktoptest::DesktopApp;
using desktoptest::eventually;

// Drives one GTK 3 program through the helper and compares every stage with an outside witness:
// sway for window geometry and focus, pyatspi for text and check state, grim for pixels. The
// window and toggle frames are checked first, because the later click is aimed from the observed
// frame. One observation supplies the ids for all element commands, and the toggle steps depend on
// order, as the click must undo the press. The PNG reader here turns both screenshots into packed
// RGBA bytes for the final comparison.
std::vector<uint8_t> pixels(const std::string& path, int* width, int* height) {
  png_image image{};
  // libpng's simplified API requires the version to be set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  // A failed read gives an empty vector and leaves width and height as the caller set them.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Must come before the size is computed: the format fixes four bytes per pixel, whatever the
  // file stores, and PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width), *height = static_cast<int>(image.height);
  return px;
}

class XwaylandOnSway : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = swaySessionMissing(); !why.empty()) GTEST_SKIP() << why;
    const char* x = std::getenv("TAMSEL_XWAYLAND_DISPLAY");
    // An unset and an empty variable are treated alike, since neither names a display to start the
    // application on.
    if (!x || !*x) GTEST_SKIP() << "sway started no XWayland (scripts/wayland-session.sh exports its display)";
    display_ = x;
    helper_ = Helper::start();
    ASSERT_TRUE(helper_);
  }
  Json call(Json r) { return helper_->call(std::move(r)); }
  std::string display_;
  std::unique_ptr<Helper> helper_;
};

TEST_F(XwaylandOnSway, Gtk3OnXTakesTheCompositorsRoutes) {
  // Only the application sees the X display; the helper's session stays a Wayland one.
  auto app = DesktopApp::start("env", {"DISPLAY=" + display_, "GDK_BACKEND=x11", "gtk3-widget-factory"});
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  ASSERT_TRUE(eventually([&] { return swayWindowOf(pid).has_value(); }, 30)) << "no XWayland window in sway's tree";
  // A window in sway's tree doesn't mean the accessibility tree is filled yet, so the toggle is
  // awaited separately.
  ASSERT_TRUE(eventually([&] { return !atspiFind(pid, "toggle button", "togglebutton").is_null(); }, 30));
  ASSERT_TRUE(swayFocus(pid));
  // Read after focusing, so the geometry used for the frame checks and the grim region is that of
  // the focused window.
  auto sway = swayWindowOf(pid);
  ASSERT_TRUE(sway);

  Json apps = call({{"cmd", "apps"}});
  EXPECT_EQ(apps["frontmost"].value("pid", 0), pid) << apps.dump().substr(0, 300);
  Json windows = call({{"cmd", "windows"}, {"pid", pid}});
  ASSERT_EQ(windows["windows"].size(), 1u) << windows.dump();
  EXPECT_EQ(windows["windows"][0]["frame"], (Json{{"x", sway->x}, {"y", sway->y}, {"w", sway->w}, {"h", sway->h}}));

  // Frames: pyatspi's window-relative extents placed at sway's content corner.
  Json object = atspiFind(pid, "toggle button", "togglebutton");
  // With a content corner at 100,50 and extents starting at 20,30, the toggle is expected at
  // 120,80.
  const double ox = sway->cx + object["extents"][0].get<double>(), oy = sway->cy + object["extents"][1].get<double>();
  Json observation = call({{"cmd", "observe"}, {"pid", pid}});
  ASSERT_TRUE(observation.value("ok", false));
  EXPECT_EQ(observation["window"].value("windowId", int64_t{0}), sway->id);
  const auto obs = observation.value("observationId", int64_t{0});
  Json toggle, entry;
  for (const auto& e : observation["elements"]) {
    const Json& f = e["frame"];
    // The label alone may fit several records, so the position decides, with one unit of tolerance
    // on each axis. A missing coordinate reads as -9.
    if (toggle.is_null() && e.value("label", "") == "togglebutton" && std::fabs(f.value("x", -9.0) - ox) <= 1 &&
        std::fabs(f.value("y", -9.0) - oy) <= 1)
      toggle = e;
    if (entry.is_null() && e.value("role", "") == "AXTextField" && e.value("enabled", true)) entry = e;
  }
  ASSERT_FALSE(toggle.is_null()) << "no record at " << ox << "," << oy;
  ASSERT_FALSE(entry.is_null());
  // Looks the button up anew on every call, so polling sees the current state rather than a stored
  // copy.
  auto checked = [&] {
    auto o = atspiFind(pid, "toggle button", "togglebutton");
    const auto& st = o["states"];
    return std::find(st.begin(), st.end(), "checked") != st.end();
  };

  // setText, then keys over it through the virtual keyboard.
  auto shows = [&](const std::string& text) {
    for (const auto& o : atspiObjects(pid))
      if (o.value("role", "") == "text" && o.value("text", "") == text) return true;
    return false;
  };
  Json set = call({{"cmd", "setText"}, {"pid", pid}, {"element", entry["id"]}, {"observationId", obs}, {"text", "x set"}});
  EXPECT_TRUE(set.value("ok", false)) << set.dump();
  EXPECT_TRUE(eventually([&] { return shows("x set"); }));
  Json focus = call({{"cmd", "press"}, {"pid", pid}, {"element", entry["id"]}, {"observationId", obs}});
  EXPECT_TRUE(focus.value("ok", false)) << focus.dump();
  Json all = call({{"cmd", "key"}, {"pid", pid}, {"keys", {"ctrl", "a"}}});
  EXPECT_TRUE(all.value("ok", false)) << all.dump();
  Json typed = call({{"cmd", "type"}, {"pid", pid}, {"text", "X keys"}, {"insert", false}});
  EXPECT_TRUE(typed.value("ok", false)) << typed.dump();
  EXPECT_EQ(typed.value("method", ""), "typed");
  // The message, including the lambda that lists every text found, is evaluated only when the
  // expectation fails.
  EXPECT_TRUE(eventually([&] { return shows("X keys"); }))
      << typed.dump() << " pyatspi: no \"X keys\" but " << [&] {
           std::string texts;
           for (const auto& o : atspiObjects(pid))
             if (o.value("role", "") == "text") texts += "[" + o.value("text", "") + "]";
           return texts;
         }();

  // press through the accessibility API, click through the virtual pointer: one toggles, the other back.
  Json pressed = call({{"cmd", "press"}, {"pid", pid}, {"element", toggle["id"]}, {"observationId", obs}});
  EXPECT_TRUE(pressed.value("ok", false)) << pressed.dump();
  EXPECT_TRUE(eventually([&] { return checked(); })) << "press: pyatspi reads no check";
  const Json& f = toggle["frame"];
  // Aims at the middle of the observed frame: x 100 with width 80 gives 140.
  Json clicked = call({{"cmd", "click"}, {"pid", pid}, {"x", f.value("x", 0.0) + f.value("w", 0.0) / 2},
                       {"y", f.value("y", 0.0) + f.value("h", 0.0) / 2}});
  EXPECT_TRUE(clicked.value("ok", false)) << clicked.dump();
  // Meaningful only after the press has checked the button; from an unchecked state the same click
  // would check it.
  EXPECT_TRUE(eventually([&] { return !checked(); })) << "click: the button is still checked";

  // capture: the same pixels as grim's.
  const std::string path = ::testing::TempDir() + "xwayland-capture.png";
  const std::string reference = ::testing::TempDir() + "xwayland-grim.png";
  Json captured = call({{"cmd", "capture"}, {"windowId", sway->id}, {"path", path}});
  ASSERT_TRUE(captured.value("ok", false)) << captured.dump();
  char geometry[96];
  // Builds grim's region argument, such as "10,20 800x600", from the window's outer frame, with
  // fractions cut off by the casts.
  std::snprintf(geometry, sizeof geometry, "%d,%d %dx%d", static_cast<int>(sway->x), static_cast<int>(sway->y),
                static_cast<int>(sway->w), static_cast<int>(sway->h));
  ASSERT_TRUE(desktoptest::commandOutput("grim -g '" + std::string(geometry) + "' " + reference));
  int w = 0, h = 0, gw = 0, gh = 0;
  auto png = pixels(path, &w, &h);
  auto grim = pixels(reference, &gw, &gh);
  EXPECT_EQ(w, static_cast<int>(sway->w));
  EXPECT_EQ(h, static_cast<int>(sway->h));
  // Fatal because the loop indexes both buffers by the size of the first.
  ASSERT_EQ(png.size(), grim.size());
  size_t differing = 0;
  // Compares three of each pixel's four bytes, so a difference in alpha alone doesn't count.
  for (size_t i = 0; i + 4 <= png.size(); i += 4) differing += std::memcmp(&png[i], &grim[i], 3) != 0;
  // Fewer than one pixel in a hundred may differ: an 800x600 image has 480000 pixels, so the count
  // must stay below 4800. Two empty buffers fail too, as 0 is not less than 0.
  EXPECT_LT(differing, png.size() / 4 / 100) << differing << " pixels differ from grim's";
}

}  // namespace
}  // namespace tamsel::waylandtest
