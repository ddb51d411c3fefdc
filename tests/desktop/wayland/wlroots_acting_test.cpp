// Acting on a wlroots compositor (sway, headless) in GTK 4, mousepad and Qt 5:
// "press" through the accessibility API, "click" through the virtual pointer at
// a record's centre, "capture" through screen copy, each checked from outside.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/wayland/wayland_session.h"

namespace tamsel::waylandtest {
namespace {

using desktoptest::DesktopApp;
using desktoptest::eventually;

/// One element acted on, and the state pyatspi must then read on it.
struct Effect {
  const char* record;  ///< the helper's role
  const char* label;   ///< the helper's label
  const char* atspi;   ///< pyatspi's role
  const char* name;    ///< pyatspi's name
  const char* state;   ///< a state it gains
  int nth = 0;         ///< which of the objects of that role and name, and of the enabled records
};

struct ActingCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  const char* ready;  ///< a pyatspi role to wait for
  Effect press, click;
};

const ActingCase kCases[] = {
    {"gtk4", "gtk4-widget-factory", {}, "text",
     {"AXCheckBox", "GtkSwitch", "check box", "GtkSwitch", "checked"},
     {"AXCheckBox", "radiobutton", "check box", "radiobutton", "checked", 1}},
    {"mousepad", "mousepad", {"--disable-server"}, "text",
     {"AXMenuBarItem", "File", "menu", "File", "selected"},
     {"AXMenuBarItem", "Edit", "menu", "Edit", "selected"}},
    {"qt5", "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/widgets/lineedits/lineedits", {}, "text",
     {"AXTextField", "Validator", "text", "Validator", "focused"},
     {"AXTextField", "Access", "text", "Access", "focused"}},
};

// The states pyatspi reads on the first object of that role and name ("?" when there is none).
std::vector<std::string> atspiStates(platform::Pid pid, const Effect& e) {
  int seen = 0;
  for (const auto& o : atspiObjects(pid)) {
    if (o.value("role", "") == e.atspi && o.value("name", "") == e.name && seen++ == e.nth)
      return o["states"].get<std::vector<std::string>>();
  }
  return {"?"};
}
bool hasState(platform::Pid pid, const Effect& e) {
  auto states = atspiStates(pid, e);
  return std::find(states.begin(), states.end(), e.state) != states.end();
}
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
Png readPng(const std::string& path) {
  Png f;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return f;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return f;
  f.width = static_cast<int>(image.width), f.height = static_cast<int>(image.height);
  f.rgba = std::move(px);
  return f;
}

class WlrootsActing : public ::testing::TestWithParam<ActingCase> {
 protected:
  void SetUp() override {
    if (auto why = swaySessionMissing(); !why.empty()) GTEST_SKIP() << why;
    helper_ = Helper::start();
    ASSERT_TRUE(helper_);
  }
  Json call(Json r) { return helper_->call(std::move(r)); }
  Json record(const Json& observation, const Effect& e) {
    int seen = 0;
    for (const auto& r : observation["elements"])
      if (r.value("role", "") == e.record && r.value("label", "") == e.label && r.value("enabled", true) &&
          seen++ == e.nth)
        return r;
    return Json();
  }
  std::unique_ptr<Helper> helper_;
};

TEST_P(WlrootsActing, PressClickAndCaptureReachTheWindow) {
  const ActingCase& c = GetParam();
  auto app = DesktopApp::start(c.program, c.args);
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  ASSERT_TRUE(eventually([&] { return swayWindowOf(pid).has_value(); }, 30));
  ASSERT_TRUE(eventually([&] { return !atspiFind(pid, c.ready).is_null(); }, 30));
  ASSERT_TRUE(swayFocus(pid));

  // press
  Json observation = call({{"cmd", "observe"}, {"pid", pid}});
  ASSERT_TRUE(observation.value("ok", false));
  Json pressed = record(observation, c.press);
  ASSERT_FALSE(pressed.is_null()) << "no record " << c.press.record << " " << c.press.label;
  ASSERT_FALSE(hasState(pid, c.press)) << joined(atspiStates(pid, c.press));
  Json reply = call({{"cmd", "press"}, {"pid", pid}, {"element", pressed["id"]},
                     {"observationId", observation["observationId"]}});
  EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_TRUE(eventually([&] { return hasState(pid, c.press); }))
      << "pyatspi: " << c.press.name << " is " << joined(atspiStates(pid, c.press));
  call({{"cmd", "key"}, {"pid", pid}, {"keys", {"escape"}}});  // closes a menu the press opened

  // click at the centre of the record's frame, found afresh
  Json again = call({{"cmd", "observe"}, {"pid", pid}});
  Json clicked = record(again, c.click);
  ASSERT_FALSE(clicked.is_null()) << "no record " << c.click.record << " " << c.click.label;
  ASSERT_FALSE(hasState(pid, c.click)) << joined(atspiStates(pid, c.click));
  const Json& f = clicked["frame"];
  reply = call({{"cmd", "click"}, {"pid", pid}, {"x", f.value("x", 0.0) + f.value("w", 0.0) / 2},
                {"y", f.value("y", 0.0) + f.value("h", 0.0) / 2}});
  EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_TRUE(eventually([&] { return hasState(pid, c.click); }))
      << "pyatspi: " << c.click.name << " is " << joined(atspiStates(pid, c.click));
  call({{"cmd", "key"}, {"pid", pid}, {"keys", {"escape"}}});
  desktoptest::pauseSeconds(0.3);

  // capture: the window's outer rectangle, the same pixels as grim's
  auto sway = swayWindowOf(pid);
  ASSERT_TRUE(sway);
  const std::string path = ::testing::TempDir() + "wayland-acting-" + c.name + ".png";
  std::remove(path.c_str());
  reply = call({{"cmd", "capture"}, {"windowId", sway->id}, {"path", path}});
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  Png png = readPng(path);
  EXPECT_EQ(png.width, static_cast<int>(sway->w));
  EXPECT_EQ(png.height, static_cast<int>(sway->h));
  const std::string reference = ::testing::TempDir() + "wayland-acting-grim-" + c.name + ".png";
  char geometry[96];
  std::snprintf(geometry, sizeof geometry, "%d,%d %dx%d", static_cast<int>(sway->x), static_cast<int>(sway->y),
                static_cast<int>(sway->w), static_cast<int>(sway->h));
  ASSERT_TRUE(desktoptest::commandOutput("grim -g '" + std::string(geometry) + "' " + reference)) << "grim failed";
  Png grim = readPng(reference);
  ASSERT_EQ(grim.rgba.size(), png.rgba.size());
  size_t differing = 0;
  for (size_t i = 0; i + 4 <= png.rgba.size(); i += 4) differing += std::memcmp(&png.rgba[i], &grim.rgba[i], 3) != 0;
  // A caret may blink between the two pictures.
  EXPECT_LT(differing, png.rgba.size() / 4 / 100) << differing << " pixels differ from grim's";
}

INSTANTIATE_TEST_SUITE_P(Toolkits, WlrootsActing, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::waylandtest
