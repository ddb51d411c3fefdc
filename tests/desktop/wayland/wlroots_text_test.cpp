// Text on a wlroots compositor in each toolkit: "setText" through the accessibility
// API, "type" and "key" through the virtual keyboard while the target is in front.
#include <gtest/gtest.h>

#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/wayland/wayland_session.h"

namespace tamsel::waylandtest {
namespace {

using desktoptest::DesktopApp;
using desktoptest::eventually;

// Runs one editing sequence per toolkit against a real application and checks each result through
// pyatspi, separately from the helper's own replies. A case gives the program and the two role
// names for its field: one picks the record out of a single observation, the other finds the text
// in the accessibility tree. The steps build on each other: set text, press for focus, select all,
// type, then delete one character.
struct TextCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  const char* record;  ///< the helper's role of the field
  const char* atspi;   ///< pyatspi's role of it
};

const TextCase kCases[] = {
    {"gtk3", "gtk3-widget-factory", {}, "AXTextField", "text"},
    {"gtk4", "gtk4-widget-factory", {}, "AXTextField", "text"},
    {"mousepad", "mousepad", {"--disable-server"}, "AXTextArea", "text"},
    {"qt5", "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/widgets/lineedits/lineedits", {}, "AXTextField", "text"},
};

class WlrootsText : public ::testing::TestWithParam<TextCase> {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here keeps the test body from running, so call() can use
    // helper_ without a null check.
    if (auto why = swaySessionMissing(); !why.empty()) GTEST_SKIP() << why;
    helper_ = Helper::start();
    ASSERT_TRUE(helper_);
  }
  Json call(Json r) { return helper_->call(std::move(r)); }
  std::unique_ptr<Helper> helper_;
};

// True when at least one object of the process has both this role and exactly this text. It isn't
// tied to the record that was edited, so the texts the test writes must be distinctive.
bool atspiShows(platform::Pid pid, const std::string& role, const std::string& text) {
  for (const auto& o : atspiObjects(pid))
    if (o.value("role", "") == role && o.value("text", "") == text) return true;
  return false;
}

TEST_P(WlrootsText, SetTextTypeAndKeyReachTheField) {
  const TextCase& c = GetParam();
  auto app = DesktopApp::start(c.program, c.args);
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  ASSERT_TRUE(eventually([&] { return !atspiFind(pid, c.atspi).is_null(); }, 30)) << "no " << c.atspi;
  ASSERT_TRUE(swayFocus(pid));

  Json observation = call({{"cmd", "observe"}, {"pid", pid}});
  ASSERT_TRUE(observation.value("ok", false));
  Json field;
  for (const auto& e : observation["elements"]) {
    // The first match wins. A record without "enabled" counts as enabled and one without "secure"
    // as not secure, so only an explicit value excludes it.
    if (e.value("role", "") == c.record && e.value("enabled", true) && !e.value("secure", false)) {
      field = e;
      break;
    }
  }
  ASSERT_FALSE(field.is_null()) << "no " << c.record << " record";
  // Element ids are sent together with the observation they came from; setText and press below
  // both use this one.
  const auto obs = observation.value("observationId", int64_t{0});

  Json set = call({{"cmd", "setText"}, {"pid", pid}, {"element", field["id"]}, {"observationId", obs}, {"text", "set"}});
  EXPECT_TRUE(set.value("ok", false)) << set.dump();
  EXPECT_TRUE(eventually([&] { return atspiShows(pid, c.atspi, "set"); })) << "pyatspi: no \"set\"";

  // Focus the field by pressing it, select all and type over it with keys.
  Json focus = call({{"cmd", "press"}, {"pid", pid}, {"element", field["id"]}, {"observationId", obs}});
  EXPECT_TRUE(focus.value("ok", false)) << focus.dump();
  // Without the selection, the typed text would join "set" instead of replacing it, and the exact
  // comparison below would fail.
  Json all = call({{"cmd", "key"}, {"pid", pid}, {"keys", {"ctrl", "a"}}});
  EXPECT_TRUE(all.value("ok", false)) << all.dump();
  Json typed = call({{"cmd", "type"}, {"pid", pid}, {"text", "Typed 1"}, {"insert", false}});
  EXPECT_TRUE(typed.value("ok", false)) << typed.dump();
  EXPECT_TRUE(eventually([&] { return atspiShows(pid, c.atspi, "Typed 1"); })) << "pyatspi: no \"Typed 1\"";
  Json back = call({{"cmd", "key"}, {"pid", pid}, {"keys", {"backspace"}}});
  EXPECT_TRUE(back.value("ok", false)) << back.dump();
  // Backspace removes only the last character, so "Typed 1" becomes "Typed " with its trailing
  // space kept.
  EXPECT_TRUE(eventually([&] { return atspiShows(pid, c.atspi, "Typed "); })) << "pyatspi: backspace not seen";
}

INSTANTIATE_TEST_SUITE_P(Toolkits, WlrootsText, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::waylandtest
