// Every command on an application that does not answer (stopped with
// SIGSTOP, or a Qt one whose accessibility bus daemon is stopped): each costs
// about one read slice, and none blames the element for the silence.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

// The default read slice ("readTimeoutMs" 1500); a command may take two.
constexpr double kSlice = 1.5;

struct Scenario {
  const char* name;
  const char* program;
  /// Stop the accessibility bus's daemon rather than the application.
  bool stopBus;
};

const Scenario kScenarios[] = {
    {"gtk3_stopped", "gtk3-widget-factory", false},
    {"qt5_stopped", "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/dialogs/extension/extension", false},
    {"qt5_hung_bus", "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/dialogs/extension/extension", true},
};

/// A process stopped while it lives, continued however the test ends.
class Stopped {
 public:
  explicit Stopped(platform::Pid pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~Stopped() { kill(pid_, SIGCONT); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  platform::Pid pid_;
};

class UnansweringAppTest : public LinuxPlatformFixture<::testing::TestWithParam<Scenario>> {
 protected:
  void SetUp() override {
    LinuxPlatformFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("QT_ACCESSIBILITY", "1", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    app_ = DesktopApp::start(GetParam().program);
    ASSERT_TRUE(app_);
    ASSERT_NE(app_->waitForWindow(), 0u);
  }

  Json send(Json request) {
    request["pid"] = app_->pid();
    return answer(request, handle);
  }

  /// The first enabled record of one of `roles`, preferring a labelled one.
  std::optional<Json> first(const std::set<std::string>& roles) {
    std::optional<Json> unlabelled;
    for (const auto& r : observed_.value("elements", Json::array())) {
      if (!roles.count(r.value("role", "")) || !r.value("enabled", true) || r.contains("secure")) continue;
      if (r.contains("label")) return r;
      if (!unlabelled) unlabelled = r;
    }
    return unlabelled;
  }

  std::unique_ptr<DesktopApp> app_;
  Json observed_;
};

TEST_P(UnansweringAppTest, EveryCommandCostsAboutOneSliceAndSaysTheAppDoesNotAnswer) {
  ASSERT_TRUE(eventually(
      [&] {
        observed_ = send({{"cmd", "observe"}, {"maxElements", 2000}});
        return observed_["ok"] == true && first({"AXCheckBox"}) && first({"AXTextField"});
      },
      90))
      << observed_.dump().substr(0, 300);
  const Json button = *first({"AXButton"});
  const Json box = *first({"AXCheckBox"});
  const Json field = *first({"AXTextField"});
  const Json area = first({"AXScrollArea"}).value_or(button);
  const Json windows = send({{"cmd", "windows"}});
  ASSERT_FALSE(windows.value("windows", Json::array()).empty()) << windows.dump();
  const Json windowId = windows["windows"][0]["windowId"];
  auto center = [](const Json& r, const char* axis, const char* size) {
    return r["frame"][axis].get<double>() + r["frame"][size].get<double>() / 2;
  };
  auto on = [&](const Json& record, Json request) {
    request["element"] = record["id"];
    request["observationId"] = observed_["observationId"];
    return request;
  };

  platform::Pid stopped = app_->pid();
  if (GetParam().stopBus) {
    // The daemon answers for itself: the one this session's bus runs on.
    auto daemon = linuxdesk::AtspiBus::instance().unixProcessId("org.freedesktop.DBus", 2000);
    ASSERT_TRUE(daemon && *daemon > 1) << "the accessibility bus names no daemon pid";
    stopped = *daemon;
  }
  const std::string capturePath = testing::TempDir() + "unanswering_capture.png";
  struct Case {
    const char* name;
    Json request;
    /// Acts on an element: it must not succeed, nor blame the element.
    bool onElement;
  };
  const Case cases[] = {
      {"press", on(button, {{"cmd", "press"}}), true},
      {"press check box", on(box, {{"cmd", "press"}}), true},
      {"setText", on(field, {{"cmd", "setText"}, {"text", "unanswered"}}), true},
      {"semantic", on(box, {{"cmd", "semantic"}, {"verb", "toggle"}}), true},
      {"scrollElement", on(area, {{"cmd", "scrollElement"}, {"dy", -3}}), true},
      {"elementTarget", on(button, {{"cmd", "elementTarget"}}), false},
      {"click", {{"cmd", "click"}, {"x", center(box, "x", "w")}, {"y", center(box, "y", "h")}}, false},
      {"scroll", {{"cmd", "scroll"}, {"x", center(area, "x", "w")}, {"y", center(area, "y", "h")}}, false},
      {"target", {{"cmd", "target"}, {"x", center(button, "x", "w")}, {"y", center(button, "y", "h")}}, false},
      {"type", {{"cmd", "type"}, {"text", "ab"}}, false},
      {"type insert", {{"cmd", "type"}, {"text", "ab"}, {"insert", true}}, false},
      {"key", {{"cmd", "key"}, {"keys", {"ctrl", "a"}}}, false},
      {"observe", {{"cmd", "observe"}}, false},
      {"find", {{"cmd", "find"}, {"text", "a"}}, false},
      {"settle", {{"cmd", "settle"}}, false},
      {"menuForKeys", {{"cmd", "menuForKeys"}, {"keys", {"ctrl", "q"}}}, false},
      {"windows", {{"cmd", "windows"}}, false},
      {"capture", {{"cmd", "capture"}, {"windowId", windowId}, {"path", capturePath}}, false},
      {"activate", {{"cmd", "activate"}}, false},
  };
  // What a stopped application's silence was once taken for.
  const std::set<std::string> misleading = {"NOT_PRESSABLE", "NOT_EDITABLE", "NOT_SUPPORTED", "ELEMENT_GONE",
                                            "NOT_SCROLLABLE"};
  Stopped stop(stopped);
  // Facts kept true by the toolkit's events serve reads within a few
  // milliseconds of the last round trip; past that a read finds it stopped.
  pauseSeconds(0.1);
  double worst = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double start = monotonicSeconds();
    Json reply = send(c.request);
    const double took = monotonicSeconds() - start;
    worst = std::max(worst, took);
    std::printf("%s, %s: %.2f s %s\n", GetParam().name, c.name, took, reply.dump().substr(0, 200).c_str());
    EXPECT_LT(took, 2 * kSlice) << reply.dump().substr(0, 300);
    if (reply["ok"] == false) {
      EXPECT_FALSE(misleading.count(reply.value("error", ""))) << reply.dump();
      if (reply["error"] == "WINDOW_NOT_FOUND") {
        EXPECT_EQ(reply["message"], "the application does not answer");
      }
    }
    if (c.onElement) {
      EXPECT_EQ(reply["ok"], false) << reply.dump();
      EXPECT_NE(reply.value("message", "").find("the application does not answer"), std::string::npos)
          << reply.dump();
    }
  }
  std::printf("%s: worst %.2f s\n", GetParam().name, worst);
}

// Silent from the first contact: the helper has never heard the application
// (no toolkit, no kept facts), so nothing tells a busy start from a stop.
TEST_P(UnansweringAppTest, SilentFromTheFirstContactCostsAboutOneSlice) {
  const Json windows = send({{"cmd", "windows"}});
  ASSERT_FALSE(windows.value("windows", Json::array()).empty()) << windows.dump();
  const Json& frame = windows["windows"][0]["frame"];
  const double x = frame["x"].get<double>() + frame["w"].get<double>() / 2;
  const double y = frame["y"].get<double>() + frame["h"].get<double>() / 2;
  platform::Pid stopped = app_->pid();
  if (GetParam().stopBus) {
    auto daemon = linuxdesk::AtspiBus::instance().unixProcessId("org.freedesktop.DBus", 2000);
    ASSERT_TRUE(daemon && *daemon > 1);
    stopped = *daemon;
  }
  Stopped stop(stopped);
  const Json requests[] = {
      {{"cmd", "observe"}},
      {{"cmd", "find"}, {"text", "a"}},
      {{"cmd", "target"}, {"x", x}, {"y", y}},
      {{"cmd", "target"}},
      {{"cmd", "click"}, {"x", x}, {"y", y}},
      {{"cmd", "type"}, {"text", "ab"}},
      {{"cmd", "settle"}},
      {{"cmd", "menuForKeys"}, {"keys", {"ctrl", "q"}}},
  };
  for (const Json& request : requests) {
    SCOPED_TRACE(request.dump());
    const double start = monotonicSeconds();
    Json reply = send(request);
    const double took = monotonicSeconds() - start;
    std::printf("%s, first contact, %s: %.2f s %s\n", GetParam().name, request["cmd"].get<std::string>().c_str(),
                took, reply.dump().substr(0, 200).c_str());
    EXPECT_LT(took, 2 * kSlice) << reply.dump().substr(0, 300);
    if (reply["error"] == "WINDOW_NOT_FOUND") {
      EXPECT_EQ(reply["message"], "the application does not answer");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, UnansweringAppTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::desktoptest
