// The acting commands through the core on real toolkits, the target in
// front; every effect is read back by pyatspi.
#include <gtest/gtest.h>

#include <cstdlib>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

// Drops the final newline so that the output compares equal to plain strings. The shell splits
// args, so a value with spaces must arrive already quoted.
std::optional<std::string> probe(platform::Pid pid, const std::string& args) {
  auto out = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_probe.py " +
                           std::to_string(pid) + " " + args + " 2>/dev/null");
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

// Keeps a label with spaces together as one argument; the label itself must hold no single quote.
std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// The name labels the test instance and is also what the scroll test compares to choose its
// target, so renaming an entry can change what is skipped.
struct Target {
  const char* name;
  const char* program;
  /// Why its texts are not checked here (docs/linux.md has the measurement); null when they are.
  const char* textsUnchecked = nullptr;
};

const Target kTargets[] = {
    {"gtk3", "gtk3-widget-factory"},
    {"gtk4", "gtk4-widget-factory"},
    {"qt5", "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/dialogs/extension/extension"},
};

// Each test gets its own freshly started application, already in front and with a check box and a
// text field observed. Requests go through send(), and observation_ carries the element ids from
// first() to onElement().
class ActingCommandsTest : public LinuxPlatformFixture<::testing::TestWithParam<Target>> {
 protected:
  ActingCommandsTest() : LinuxPlatformFixture({.pyatspi = true}) {}

  void SetUp() override {
    LinuxPlatformFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // asked for here before an application is started.
    if (IsSkipped() || HasFatalFailure()) return;
    // GTK 4 registers with the accessibility registry only once it has drawn.
    setenv("GSK_RENDERER", "cairo", 1);
    // Set before the start below, because a process receives its environment when it is launched.
    setenv("QT_ACCESSIBILITY", "1", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    app_ = DesktopApp::start(GetParam().program);
    ASSERT_TRUE(app_);
    ASSERT_NE(app_->waitForWindow(), 0u);
    ASSERT_TRUE(platform::workspace().activate(pid()));
    // A true answer from activate() is not taken as proof of the change; the tests need the target
    // in front, so the front is polled as well.
    ASSERT_TRUE(eventually([&] { return platform::workspace().frontmostApplication() == pid(); }, 10));
    ASSERT_TRUE(eventually([&] { return first("AXCheckBox") && first("AXTextField"); }, 90))
        << "the observation shows no check box and text field";
  }

  platform::Pid pid() const { return app_->pid(); }

  // Overwrites any id and pid the caller gave. The id rises by one with each request, starting at
  // 1.
  Json send(Json request) {
    request["id"] = ++id_;
    request["pid"] = pid();
    return answer(request, handle);
  }

  /// Observes, and answers the first enabled record of the role that has a label.
  std::optional<Json> first(const std::string& role) {
    // Replaces the stored observation on every call. Use a record before calling first() again, or
    // onElement() will pair its id with a later observationId.
    observation_ = send({{"cmd", "observe"}, {"maxElements", 2000}});
    for (const auto& r : observation_.value("elements", Json::array())) {
      // Text fields often go without a label; check boxes are found by theirs.
      if (r.value("role", "") == role && (r.contains("label") || role == "AXTextField") &&
          r.value("enabled", true) && !r.contains("secure"))
        return r;
    }
    return std::nullopt;
  }

  // The extra fields are the command's own, such as the text for setText. The command, element and
  // observationId are written last and win over the same keys in extra.
  Json onElement(const std::string& cmd, const Json& record, Json extra = Json::object()) {
    extra["cmd"] = cmd;
    extra["element"] = record["id"];
    extra["observationId"] = observation_["observationId"];
    return send(extra);
  }

  /// The check state pyatspi reads for the labelled control (check box or toggle button).
  std::optional<std::string> checked(const std::string& label) {
    // The roles contain a space, so the literals carry their own shell quotes. The first role the
    // script answers for is used.
    for (const char* role : {"'check box'", "'toggle button'"})
      if (auto v = probe(pid(), "checked " + std::string(role) + " " + shellQuoted(label))) return v;
    return std::nullopt;
  }

  // Malformed output becomes a discarded value instead of an exception, and no output becomes
  // null. Neither matches a string, so the two searches below answer false and a poll can simply
  // try again.
  Json texts() {
    auto out = probe(pid(), "texts");
    return out ? Json::parse(*out, nullptr, false) : Json();
  }

  bool someTextIs(const std::string& expected) {
    for (const auto& t : texts())
      if (t == expected) return true;
    return false;
  }

  bool someTextContains(const std::string& part) {
    // The type check comes first because get<std::string>() throws on a value that is not a
    // string.
    for (const auto& t : texts())
      if (t.is_string() && t.get<std::string>().find(part) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<DesktopApp> app_;
  Json observation_;
  int id_ = 0;
};

TEST_P(ActingCommandsTest, PressFlipsACheckBox) {
  auto box = first("AXCheckBox");
  ASSERT_TRUE(box);
  const std::string label = (*box)["label"];
  // The starting state is not assumed; the test asks only that the state differs after the press.
  auto before = checked(label);
  ASSERT_TRUE(before) << "pyatspi finds no check box " << label;
  Json reply = onElement("press", *box);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_TRUE(eventually([&] { return checked(label) && *checked(label) != *before; }, 10))
      << label << " stayed " << *before << "; " << reply.dump();
}

TEST_P(ActingCommandsTest, SetTextReadsBackAndInsertedTextArrivesWhole) {
  if (GetParam().textsUnchecked) GTEST_SKIP() << GetParam().textsUnchecked;
  auto field = first("AXTextField");
  ASSERT_TRUE(field);
  const std::string value = "set by setText \u00fc";
  Json set = onElement("setText", *field, {{"text", value}});
  ASSERT_EQ(set["ok"], true) << set.dump();
  // The helper's own claim of a verified delivery is checked first, then confirmed by pyatspi's
  // separate reading.
  EXPECT_EQ(set["delivery"], "delivered_verified") << set.dump();
  EXPECT_TRUE(eventually([&] { return someTextIs(value); }, 10)) << texts().dump();

  // The emoji lies outside the Basic Multilingual Plane and takes four bytes in UTF-8, so text cut
  // in the middle of a character would not match.
  const std::string inserted = " inserted \U0001F600 whole";
  // No element is named here, unlike in setText, so the text depends on where the focus is. It
  // joins what the field already holds, hence the search for a part below.
  Json typed = send({{"cmd", "type"}, {"text", inserted}, {"insert", true}});
  ASSERT_EQ(typed["ok"], true) << typed.dump();
  EXPECT_TRUE(eventually([&] { return someTextContains(inserted); }, 10)) << texts().dump();
}

TEST_P(ActingCommandsTest, TypedKeysArriveWholeAndSelectAllThenTypingReplaces) {
  if (GetParam().textsUnchecked) GTEST_SKIP() << GetParam().textsUnchecked;
  auto field = first("AXTextField");
  ASSERT_TRUE(field);
  ASSERT_EQ(onElement("setText", *field, {{"text", "start"}})["ok"], true);
  // Focus follows setText; a press on the field puts it there where focusing by the API is refused.
  onElement("press", *field);
  Json typed = send({{"cmd", "type"}, {"text", " typed \u00e9\U0001F600"}, {"insert", false}});
  ASSERT_EQ(typed["ok"], true) << typed.dump();
  EXPECT_TRUE(eventually([&] { return someTextContains(" typed \u00e9\U0001F600"); }, 10)) << texts().dump();

  Json all = send({{"cmd", "key"}, {"keys", {"ctrl", "a"}}});
  ASSERT_EQ(all["ok"], true) << all.dump();
  // Nothing reads the selection back, so the pause gives the application time to apply it before
  // the next key arrives.
  pauseSeconds(0.3);
  ASSERT_EQ(send({{"cmd", "type"}, {"text", "Z"}, {"insert", false}})["ok"], true);
  // Equality is the point: had the selection missed anything, some of the earlier text would
  // remain beside the Z.
  EXPECT_TRUE(eventually([&] { return someTextIs("Z"); }, 10)) << texts().dump();
}

TEST_P(ActingCommandsTest, AClickOnACheckBoxFramePressesIt) {
  auto box = first("AXCheckBox");
  ASSERT_TRUE(box);
  const std::string label = (*box)["label"];
  auto before = checked(label);
  ASSERT_TRUE(before);
  const Json& f = (*box)["frame"];
  // Aims at the middle of the frame: x 100 with w 40 gives 120.
  const double x = f["x"].get<double>() + f["w"].get<double>() / 2,
               y = f["y"].get<double>() + f["h"].get<double>() / 2;
  auto home = platform::input().pointerLocation();
  Json reply = send({{"cmd", "click"}, {"x", x}, {"y", y}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_TRUE(eventually([&] { return checked(label) && *checked(label) != *before; }, 10)) << reply.dump();
  EXPECT_EQ(platform::input().pointerLocation(), home) << "the pointer is put back";
}

TEST_P(ActingCommandsTest, AScrollMovesAScrolledList) {
  // Measured: GTK 4.8's scroll panes get no record (a wheel over the long text one holds was tried) and
  // its scroll bars answer no Value, so nothing outside could tell a scroll; the Qt dialog has nothing
  // to scroll.
  if (std::string(GetParam().name) != "gtk3")
    GTEST_SKIP() << (std::string(GetParam().name) == "gtk4" ? "GTK 4.8's scroll bars answer no Value to read a scroll by"
                                                            : "the Qt dialog has no scroll area");
  // Called for the observation it stores, which the loop below reads; the record it answers is not
  // needed.
  first("AXCheckBox");
  std::vector<Json> areas;
  for (const auto& r : observation_.value("elements", Json::array()))
    if (r.value("role", "") == "AXScrollArea") areas.push_back(r);
  ASSERT_FALSE(areas.empty()) << "no scroll area in the observation";
  // The output is compared as a whole and never parsed, so a change in any reported bar counts as
  // movement.
  const auto before = probe(pid(), "scroll-bars");
  ASSERT_TRUE(before);
  auto home = platform::input().pointerLocation();
  bool moved = false;
  // An area may have nothing to scroll in this direction, so each is tried in turn, with up to 3
  // seconds for a change, until one moves.
  for (const auto& area : areas) {
    const Json& f = area["frame"];
    const double x = f["x"].get<double>() + f["w"].get<double>() / 2;
    const double y = f["y"].get<double>() + f["h"].get<double>() / 2;
    Json reply = send({{"cmd", "scroll"}, {"x", x}, {"y", y}, {"dy", -5}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    if (eventually([&] { return probe(pid(), "scroll-bars") != before; }, 3)) {
      moved = true;
      break;
    }
  }
  EXPECT_TRUE(moved) << "no scroll bar moved: " << *before;
  // Checked after the loop, so it covers every scroll sent, including those that moved nothing.
  EXPECT_EQ(platform::input().pointerLocation(), home) << "the pointer is put back";
}

// Runs each test once per target, with names such as
// Toolkits/ActingCommandsTest.PressFlipsACheckBox/gtk3. GoogleTest needs these suffixes to be
// unique and made of letters, digits or underscores, which binds any new entry's name.
INSTANTIATE_TEST_SUITE_P(Toolkits, ActingCommandsTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::desktoptest
