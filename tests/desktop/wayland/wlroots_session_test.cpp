// The helper on a wlroots compositor (sway, headless): native Wayland applications
// observed and acted on, checked against pyatspi and the compositor's own view.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/wayland/wayland_session.h"

namespace tamsel::waylandtest {
namespace {

using desktoptest::DesktopApp;
using desktoptest::eventually;

// Drives the helper against real applications under sway and checks its replies against two
// outside witnesses, sway's window tree and pyatspi's object list. startApp returns an application
// only once both witnesses see it, and the fixture starts a fresh helper for each test.
// WlrootsApps compares windows and frames once per entry of kApps; the two WlrootsSession tests
// act on applications and pick them from that table by index. Element ids go back to the helper
// together with the observationId of the reply they came from, while clicks and scrolls use points
// computed from record frames.
struct AppCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  const char* role;   ///< pyatspi role of an object whose frame is compared
  const char* label;  ///< its name
};

// The order matters: the tests below take index 0 as the GTK 3 application and index 2 as
// mousepad. The empty label of the Qt entry makes atspiFind accept the first combo box, whatever
// its name.
const AppCase kApps[] = {
    {"gtk3", "gtk3-widget-factory", {}, "toggle button", "togglebutton"},
    {"gtk4", "gtk4-widget-factory", {}, "push button", "togglebutton"},
    {"mousepad", "mousepad", {"--disable-server"}, "menu", "File"},
    {"qt5", "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/widgets/lineedits/lineedits", {}, "combo box", ""},
};

// Starts the application and waits for its window in the compositor and its objects on the bus.
std::unique_ptr<DesktopApp> startApp(const AppCase& c) {
  auto app = DesktopApp::start(c.program, c.args);
  if (!app) return nullptr;
  if (!eventually([&] { return swayWindowOf(app->pid()).has_value(); }, 30)) return nullptr;
  // This waits for the very object the frame test compares, so a window whose accessibility tree
  // is still being filled does not count as ready. On a timeout the application is released with
  // the local pointer.
  if (!eventually([&] { return !atspiFind(app->pid(), c.role, c.label).is_null(); }, 30)) return nullptr;
  return app;
}

class WlrootsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps the test body from running, so call() may rely on
    // helper_ being set.
    if (auto why = swaySessionMissing(); !why.empty()) GTEST_SKIP() << why;
    helper_ = Helper::start();
    ASSERT_TRUE(helper_) << "the helper did not start";
  }
  Json call(Json request) { return helper_->call(std::move(request)); }

  // The helper's record whose label (or, without one, role) matches pyatspi's object.
  Json recordAt(const Json& observation, double x, double y) {
    for (const auto& e : observation.value("elements", Json::array())) {
      const Json& f = e["frame"];
      // Only the top-left corner is compared, within 1 on each axis, and the first match wins. For
      // the point 100,50 a record at 101,49 matches and one at 102,50 does not. Callers that care
      // about the size check it themselves.
      if (std::fabs(f.value("x", -1.0) - x) <= 1 && std::fabs(f.value("y", -1.0) - y) <= 1) return e;
    }
    return Json();
  }

  std::unique_ptr<Helper> helper_;
};

// Adds only the parameter to the fixture, so the TEST_F tests can use the same base without being
// repeated for each application.
class WlrootsApps : public WlrootsSession, public ::testing::WithParamInterface<AppCase> {};

TEST_P(WlrootsApps, AppsWindowsAndFramesAreTheCompositors) {
  const AppCase& c = GetParam();
  auto app = startApp(c);
  ASSERT_TRUE(app) << c.program << " showed no window";
  const platform::Pid pid = app->pid();
  // The "frontmost" check below depends on this focus; swayFocus returns only after the tree shows
  // it.
  ASSERT_TRUE(swayFocus(pid));

  Json apps = call({{"cmd", "apps"}});
  ASSERT_TRUE(apps.value("ok", false)) << apps.dump();
  bool listed = false;
  for (const auto& a : apps["apps"]) listed = listed || a.value("pid", 0) == pid;
  EXPECT_TRUE(listed) << apps.dump();
  EXPECT_EQ(apps["frontmost"].value("pid", 0), pid) << "the focused window's owner is in front";

  auto sway = swayWindowOf(pid);
  ASSERT_TRUE(sway);
  Json windows = call({{"cmd", "windows"}, {"pid", pid}});
  ASSERT_TRUE(windows.value("ok", false)) << windows.dump();
  // Fatal because the next line indexes the first window.
  ASSERT_EQ(windows["windows"].size(), 1u) << windows.dump();
  const Json& w = windows["windows"][0];
  EXPECT_EQ(w.value("windowId", int64_t{0}), sway->id);
  // The JSON library compares integers and floating-point numbers by value, so 10 equals 10.0
  // here; the match is otherwise exact, without tolerance.
  EXPECT_EQ(w["frame"], (Json{{"x", sway->x}, {"y", sway->y}, {"w", sway->w}, {"h", sway->h}}));
  EXPECT_TRUE(w.value("onScreen", false));

  // pyatspi knows the object only relative to its window; the compositor knows where that is.
  Json object = atspiFind(pid, c.role, c.label);
  ASSERT_FALSE(object.is_null());
  const auto e = object["extents"];
  // The object's extents are added to the content's origin, not to the outer frame's, which
  // includes border and title bar. With content at 2,27 and extents starting at 10,5, the record
  // is expected at 12,32.
  const double x = sway->cx + e[0].get<double>(), y = sway->cy + e[1].get<double>();
  Json observation = call({{"cmd", "observe"}, {"pid", pid}});
  ASSERT_TRUE(observation.value("ok", false)) << observation.dump().substr(0, 400);
  EXPECT_EQ(observation["window"].value("windowId", int64_t{0}), sway->id) << observation["window"].dump();
  EXPECT_EQ(observation["window"].value("title", ""), sway->title);
  Json record = recordAt(observation, x, y);
  EXPECT_FALSE(record.is_null()) << "no record at " << x << "," << y << " for " << object.dump();
  // The expectation above does not stop the test, so a missing record must not be indexed here.
  if (!record.is_null()) {
    EXPECT_NEAR(record["frame"].value("w", 0.0), e[2].get<double>(), 1);
    EXPECT_NEAR(record["frame"].value("h", 0.0), e[3].get<double>(), 1);
  }
}

// The entry's name becomes the suffix of the test's name, so names in kApps must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Toolkits, WlrootsApps, ::testing::ValuesIn(kApps),
                         [](const auto& info) { return std::string(info.param.name); });

// The PNG's size and whether its pixels are more than one colour.
struct PngFacts {
  int width = 0, height = 0;
  bool varied = false;
  std::vector<uint8_t> rgba;
};
PngFacts readPng(const std::string& path) {
  PngFacts f;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // On either failure the result keeps size 0 by 0 and no pixels, which the callers' size checks
  // then report.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return f;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so that is set first. RGBA takes 4 bytes a pixel: 800 by
  // 600 needs 1,920,000 bytes.
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return f;
  f.width = static_cast<int>(image.width), f.height = static_cast<int>(image.height);
  // Compares each later pixel with the first, alpha included, and stops at the first difference.
  for (size_t i = 4; i + 4 <= px.size() && !f.varied; i += 4) f.varied = std::memcmp(&px[i], &px[0], 4) != 0;
  f.rgba = std::move(px);
  return f;
}

// The steps build on one another: the press leaves one more toggle checked, which the click later
// evens out, and setText leaves the text that the typed keys must replace.
TEST_F(WlrootsSession, Gtk3IsActedOnThroughItsOwnRoutes) {
  auto app = startApp(kApps[0]);
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  ASSERT_TRUE(swayFocus(pid));
  Json observation = call({{"cmd", "observe"}, {"pid", pid}});
  ASSERT_TRUE(observation.value("ok", false));
  const int64_t obs = observation.value("observationId", int64_t{0});
  auto find = [&](const std::string& role, const std::string& label, bool wantValue = false) -> Json {
    for (const auto& e : observation["elements"]) {
      // wantValue makes the search insist on an enabled record; one that does not say counts as
      // enabled.
      if (e.value("role", "") == role && (label.empty() || e.value("label", "") == label) &&
          (!wantValue || e.value("enabled", true)))
        return e;
    }
    return Json();
  };

  // press: the first enabled, unchecked toggle button; pyatspi sees one more checked.
  auto checkedToggles = [&] {
    int n = 0;
    for (const auto& o : atspiObjects(pid)) {
      const auto& st = o["states"];
      // Several objects share this name, so the checked ones are counted instead of following a
      // single object. The condition adds 1 or 0.
      n += o.value("name", "") == "togglebutton" && std::find(st.begin(), st.end(), "checked") != st.end();
    }
    return n;
  };
  const int checkedBefore = checkedToggles();
  Json toggle;
  for (const auto& e : observation["elements"]) {
    // The value "0" is an unchecked button, so pressing it must raise the count by exactly one.
    if (e.value("label", "") == "togglebutton" && e.value("enabled", true) && e.value("value", "") == "0") {
      toggle = e;
      break;
    }
  }
  ASSERT_FALSE(toggle.is_null());
  Json pressed = call({{"cmd", "press"}, {"pid", pid}, {"element", toggle["id"]}, {"observationId", obs}});
  EXPECT_TRUE(pressed.value("ok", false)) << pressed.dump();
  EXPECT_TRUE(eventually([&] { return checkedToggles() == checkedBefore + 1; })) << "pyatspi sees no new check";

  // setText on the first enabled entry, read back by pyatspi.
  Json entry = find("AXTextField", "", true);
  ASSERT_FALSE(entry.is_null());
  // Uses the id from the first observation, together with that observation's number.
  Json set = call({{"cmd", "setText"}, {"pid", pid}, {"element", entry["id"]}, {"observationId", obs}, {"text", "wayland"}});
  EXPECT_TRUE(set.value("ok", false)) << set.dump();
  EXPECT_TRUE(eventually([&] {
    for (const auto& o : atspiObjects(pid)) if (o.value("text", "") == "wayland") return true;
    return false;
  })) << "pyatspi does not read the text";

  // type (keys, not insertion) and key into the focused entry, the target in front.
  Json focusEntry = call({{"cmd", "press"}, {"pid", pid}, {"element", entry["id"]}, {"observationId", obs}});
  // Fatal, because the keys that follow carry no element and depend on this entry having the
  // focus.
  ASSERT_TRUE(focusEntry.value("ok", false)) << focusEntry.dump();
  // Selecting everything first makes the typed text replace "wayland"; otherwise the old text
  // would remain and the exact comparison with "Keys ok" would fail.
  Json selectAll = call({{"cmd", "key"}, {"pid", pid}, {"keys", {"ctrl", "a"}}});
  EXPECT_TRUE(selectAll.value("ok", false)) << selectAll.dump();
  Json typed = call({{"cmd", "type"}, {"pid", pid}, {"text", "Keys ok"}, {"insert", false}});
  EXPECT_TRUE(typed.value("ok", false)) << typed.dump();
  EXPECT_EQ(typed.value("method", ""), "typed");
  EXPECT_TRUE(eventually([&] {
    for (const auto& o : atspiObjects(pid)) if (o.value("text", "") == "Keys ok") return true;
    return false;
  })) << "the typed keys replaced the selection";

  // click: at the centre of the second toggle button, found afresh.
  Json again = call({{"cmd", "observe"}, {"pid", pid}});
  Json other;
  for (const auto& e : again["elements"]) {
    // Looks for a button that is already checked and is not the one pressed above, so a click must
    // uncheck it. The loop does not stop at a match, so the last one is used.
    if (e.value("label", "") == "togglebutton" && e.value("enabled", true) && e.value("value", "") == "1" &&
        e["id"] != toggle["id"]) {
      other = e;
    }
  }
  ASSERT_FALSE(other.is_null()) << "no checked toggle button to click";
  {
    const Json& f = other["frame"];
    // The centre is the corner plus half the size: x 100 and width 80 give 140.
    const double cx = f.value("x", 0.0) + f.value("w", 0.0) / 2, cy = f.value("y", 0.0) + f.value("h", 0.0) / 2;
    Json clicked = call({{"cmd", "click"}, {"pid", pid}, {"x", cx}, {"y", cy}});
    EXPECT_TRUE(clicked.value("ok", false)) << clicked.dump();
    Json after = call({{"cmd", "observe"}, {"pid", pid}});
    // The button is found again by its corner, since the point is what the click was aimed at.
    Json seen = recordAt(after, f.value("x", 0.0), f.value("y", 0.0));
    EXPECT_EQ(seen.value("value", ""), "0") << "the click toggled the button under the point";
    // The press added one and this click took one away: 3 checked at the start become 4, then 3
    // again.
    EXPECT_EQ(checkedToggles(), checkedBefore) << "pyatspi: the clicked button is unchecked again";
  }

  // scroll: the wheel over a scroll area moves one of its scroll bars, as pyatspi reads them.
  auto scrollBars = [&] {
    std::vector<double> values;
    // Values are kept in pyatspi's order, so comparing two lists shows a change in any bar. A bar
    // without a value counts as -1.
    for (const auto& o : atspiObjects(pid))
      if (o.value("role", "") == "scroll bar") values.push_back(o.value("value", -1.0));
    return values;
  };
  const auto barsBefore = scrollBars();
  bool scrolled = false;
  // A scroll area may have nothing to scroll, so each is tried in turn until a bar moves. Every
  // attempt must still be accepted by the helper, and the shorter wait keeps areas that do not
  // move from holding up the test.
  for (const auto& e : again["elements"]) {
    if (e.value("role", "") != "AXScrollArea") continue;
    const Json& f = e["frame"];
    Json reply = call({{"cmd", "scroll"}, {"pid", pid}, {"x", f.value("x", 0.0) + f.value("w", 0.0) / 2},
                       {"y", f.value("y", 0.0) + f.value("h", 0.0) / 2}, {"dy", -5}});
    EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
    if (eventually([&] { return scrollBars() != barsBefore; }, 3)) {
      scrolled = true;
      break;
    }
  }
  EXPECT_TRUE(scrolled) << "no scroll bar moved";

  // capture: the PNG has the window's size and shows something.
  auto sway = swayWindowOf(pid);
  ASSERT_TRUE(sway);
  const std::string path = ::testing::TempDir() + "wayland-capture.png";
  // Removes a picture left by an earlier run, which could otherwise be read as this capture.
  std::remove(path.c_str());
  Json captured = call({{"cmd", "capture"}, {"windowId", sway->id}, {"path", path}});
  ASSERT_TRUE(captured.value("ok", false)) << captured.dump();
  PngFacts png = readPng(path);
  EXPECT_EQ(png.width, static_cast<int>(sway->w));
  EXPECT_EQ(png.height, static_cast<int>(sway->h));
  EXPECT_TRUE(png.varied) << "the picture is one colour";
  // grim, the compositor's own screenshot tool, sees the same pixels there.
  const std::string reference = ::testing::TempDir() + "wayland-grim.png";
  char geometry[96];
  // grim takes "x,y WIDTHxHEIGHT": a window at 0,0 of 1280 by 720 becomes "0,0 1280x720". The
  // space in it is why the command below puts it in quotes.
  std::snprintf(geometry, sizeof geometry, "%d,%d %dx%d", static_cast<int>(sway->x), static_cast<int>(sway->y),
                static_cast<int>(sway->w), static_cast<int>(sway->h));
  ASSERT_TRUE(desktoptest::commandOutput("grim -g '" + std::string(geometry) + "' " + reference)) << "grim failed";
  PngFacts grim = readPng(reference);
  // Fatal, because the loop below uses one set of offsets for both buffers.
  ASSERT_EQ(grim.rgba.size(), png.rgba.size());
  // Fewer than one pixel in a hundred may differ: 1280 by 720 has 921,600 pixels, so the count
  // must stay below 9,216.
  size_t differing = 0;
  // Compares red, green and blue only; the alpha byte is left out.
  for (size_t i = 0; i + 4 <= png.rgba.size(); i += 4) differing += std::memcmp(&png.rgba[i], &grim.rgba[i], 3) != 0;
  // A caret may blink between the two pictures.
  EXPECT_LT(differing, png.rgba.size() / 4 / 100) << differing << " pixels differ from grim's";
}

// The user works in mousepad; the target in the background gets no keys, and
// mousepad none of the target's.
TEST_F(WlrootsSession, KeysNeverReachTheUsersFrontApplication) {
  auto target = startApp(kApps[0]);
  ASSERT_TRUE(target);
  auto user = startApp(kApps[2]);
  ASSERT_TRUE(user);
  // Focus is set explicitly, so the test does not depend on which window sway focused as the two
  // applications started.
  ASSERT_TRUE(swayFocus(user->pid()));
  auto userText = [&] {
    Json t = atspiFind(user->pid(), "text");
    return t.value("text", std::string("?"));
  };
  // The baseline for the checks below, taken before any key is sent.
  const std::string before = userText();

  Json key = call({{"cmd", "key"}, {"pid", target->pid()}, {"keys", {"x"}}});
  // The default is true, so a reply without "ok" fails the check instead of passing for a refusal.
  EXPECT_FALSE(key.value("ok", true)) << key.dump();
  EXPECT_EQ(key.value("delivery", ""), "not_delivered") << key.dump();
  // Turning insertion off asks for real keys, the route that could end up in the focused window.
  Json typed = call({{"cmd", "type"}, {"pid", target->pid()}, {"text", "leak\n"}, {"insert", false}});
  EXPECT_FALSE(typed.value("ok", true)) << typed.dump();
  EXPECT_EQ(typed.value("delivery", ""), "not_delivered") << typed.dump();

  // The absence of a change cannot be polled for, so stray keys get time to arrive before the text
  // is read.
  desktoptest::pauseSeconds(0.5);
  EXPECT_EQ(userText(), before) << "keys reached the user's application";
  // Read afresh from sway after the refused commands; its content origin also places the click
  // further down.
  auto focused = swayWindowOf(user->pid());
  ASSERT_TRUE(focused);
  EXPECT_TRUE(focused->focused) << "the user's window lost the focus";

  // The same keys reach mousepad once it is the target in front: the refusals above were no accident.
  Json own = call({{"cmd", "type"}, {"pid", user->pid()}, {"text", "mine"}, {"insert", false}});
  EXPECT_TRUE(own.value("ok", false)) << own.dump();
  // The whole text is compared, so a late "x" or "leak" from the refused commands would show up
  // here as well.
  EXPECT_TRUE(eventually([&] { return userText() == before + "mine"; })) << userText();
  // A new baseline, since the text now includes what was typed on purpose.
  const std::string typedByUser = userText();

  // A click at a point of the user's window is refused for the target.
  Json click = call({{"cmd", "click"}, {"pid", target->pid()}, {"x", focused->cx + 50}, {"y", focused->cy + 50}});
  // The point lies 50 in from the content's top-left corner on both axes, so it is inside the
  // client's area and not on the border or title bar: content at 640,30 gives 690,80.
  EXPECT_FALSE(click.value("ok", true)) << click.dump();
  EXPECT_EQ(userText(), typedByUser);
}

}  // namespace
}  // namespace tamsel::waylandtest
