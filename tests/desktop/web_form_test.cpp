// A web form filled by element commands alone in each browser: text fields,
// a check box, a radio group, a select, a link and the submit button, the
// page's own result read back from its window title through xprop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <map>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "tests/desktop/support/browser_options.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"
#include "tests/desktop/support/test_window.h"

namespace tamsel::desktoptest {
namespace {

struct BrowserCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;  ///< "{profile}" and "{page}" are filled in
  Json background;                ///< fields of the reply to a setText while the user's window is in front
};

void PrintTo(const BrowserCase& c, std::ostream* os) { *os << c.name; }

std::vector<BrowserCase> browsers() {
  const auto chromium = chromiumOptions({"file://{page}"});
  // Chromium's field takes the focus and the keys in the background.
  const Json typed{{"ok", true}, {"method", "typed"}, {"delivery", "delivered_verified"}};
  const Json refused{{"ok", false},
                     {"error", "NOT_EDITABLE"},
                     {"message", "the field refuses the text and does not take the keyboard focus; nothing was changed"}};
  return {{"Chromium", "chromium", chromium, typed},
          {"Firefox", "firefox-esr", firefoxOptions({"file://{page}"}),
           refused}};
}

std::string filled(std::string arg, const std::string& profile) {
  const std::string page = TAMSEL_SOURCE_DIR "/tests/desktop/pages/order.html";
  for (auto [key, value] : {std::pair<std::string, std::string>{"{page}", page}, {"{profile}", profile}}) {
    if (auto at = arg.find(key); at != std::string::npos) arg.replace(at, key.size(), value);
  }
  return arg;
}

/// The helper's commands, counted, each failure kept as the error reply the frame writes.
struct Agent {
  platform::Pid pid = 0;
  int64_t observation = -1;
  std::map<std::pair<std::string, std::string>, int64_t> ids;  ///< (role, label) -> element id
  int requests = 0;

  Json send(Json request) {
    ++requests;
    request["pid"] = pid;
    try {
      Json reply = dispatch(request);
      reply["ok"] = true;
      return reply;
    } catch (const Failure& f) {
      Json r{{"ok", false}, {"error", f.code}, {"message", f.message}};
      if (f.extra.contains("delivery")) r["delivery"] = f.extra["delivery"];
      return r;
    }
  }
  bool observe() {
    Json r = send({{"cmd", "observe"}});
    if (!r.value("ok", false)) return false;
    observation = r["observationId"].get<int64_t>();
    ids.clear();
    for (const auto& e : r["elements"]) ids.emplace(std::pair{e.value("role", ""), e.value("label", "")}, e["id"]);
    return ids.count({"AXButton", "Submit order"}) > 0;
  }
  Json on(const std::string& role, const std::string& label, Json request) {
    auto it = ids.find({role, label});
    if (it == ids.end()) return Json{{"ok", false}, {"error", "no record of " + role + " " + label}};
    request["element"] = it->second;
    request["observationId"] = observation;
    return send(std::move(request));
  }
};

// The X title of the browser window showing the page, read by xprop.
std::string windowTitle(const std::string& startsWith) {
  auto out = commandOutput(
      "for w in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,//g'); do xprop -id $w WM_NAME; done");
  if (!out) return "";
  size_t at = out->find("\"" + startsWith);
  if (at == std::string::npos) return "";
  return out->substr(at + 1, out->find('"', at + 1) - at - 1);
}

class WebFormTest : public LinuxPlatformFixture<::testing::TestWithParam<BrowserCase>> {};

TEST_P(WebFormTest, EveryFieldIsFilledByElementCommandsAndTheFormSubmitsByPress) {
  const BrowserCase& c = GetParam();
  if (!commandOutput("command -v " + c.program + " >/dev/null")) GTEST_SKIP() << c.program;
  char templ[] = "/tmp/tamsel-webform-XXXXXX";
  const std::string profile = mkdtemp(templ) ? templ : "/tmp";
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(filled(a, profile));
  auto app = DesktopApp::start(c.program, args);
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(60), 0u);
  Agent agent;
  agent.pid = app->pid();
  ASSERT_TRUE(eventually([&] { return agent.observe(); }, 60)) << "the form never showed";

  // The user works in a window of their own: a field of the page in the
  // background takes its text without a key landing in the user's window,
  // or nothing is changed. Firefox moves no focus into a field of a window
  // in the background, and its EditableText calls answer true and change
  // nothing, so no route writes there.
  {
    auto user = TestWindow::open("the user's window", 0x336699);
    ASSERT_TRUE(user && user->focus());
    ASSERT_TRUE(agent.observe());
    Json reply = agent.on("AXTextField", "Name", {{"cmd", "setText"}, {"text", "Background"}});
    EXPECT_TRUE(user->events(0.5).empty()) << "keys reached the user's window";
    for (const auto& [key, value] : c.background.items()) EXPECT_EQ(reply.value(key, Json()), value) << reply.dump();
  }

  const auto started = std::chrono::steady_clock::now();
  agent.requests = 0;
  ASSERT_TRUE(agent.observe());
  // Typed keys reach the window that has the keyboard.
  EXPECT_TRUE(agent.send({{"cmd", "activate"}}).value("ok", false));
  struct Step {
    const char* role;
    const char* label;
    Json request;
    Json expected;  ///< fields the reply must hold
  };
  const std::vector<Step> steps{
      // Read back from the field once the keys arrived.
      {"AXTextField", "Name", {{"cmd", "setText"}, {"text", "Someone"}},
       {{"ok", true}, {"method", "typed"}, {"delivery", "delivered_verified"}}},
      // Typed over the old text, not after it.
      {"AXTextField", "Name", {{"cmd", "setText"}, {"text", "Ada Lovelace"}},
       {{"ok", true}, {"method", "typed"}, {"delivery", "delivered_verified"}}},
      {"AXTextArea", "Notes", {{"cmd", "setText"}, {"text", "Ring twice"}},
       {{"ok", true}, {"method", "typed"}, {"delivery", "delivered_verified"}}},
      {"AXCheckBox", "Gift wrap", {{"cmd", "semantic"}, {"verb", "check"}},
       {{"ok", true}, {"how", "AXPress"}, {"delivery", "delivered_verified"}}},
      {"AXRadioButton", "Express", {{"cmd", "semantic"}, {"verb", "check"}},
       {{"ok", true}, {"how", "AXPress"}, {"delivery", "delivered_verified"}}},
      {"AXRadioButton", "Standard", {{"cmd", "semantic"}, {"verb", "uncheck"}},
       {{"ok", false}, {"error", "NOT_SUPPORTED"}}},
      {"AXComboBox", "Size", {{"cmd", "semantic"}, {"verb", "select"}, {"value", "Large"}},
       {{"ok", true}, {"how", "AXValue"}, {"delivery", "delivered_verified"}}},
      // No option is called that: the write is refused before anything is sent.
      {"AXComboBox", "Size", {{"cmd", "semantic"}, {"verb", "select"}, {"value", "Huge"}},
       {{"ok", false},
        {"error", "OPTION_NOT_FOUND"},
        {"message", "no single option is called that; nothing was changed"},
        {"delivery", "not_delivered"}}},
      {"AXLink", "Read the terms", {{"cmd", "press"}}, {{"ok", true}, {"action", "AXPress"}}},
  };
  for (const auto& s : steps) {
    Json reply = agent.on(s.role, s.label, s.request);
    for (const auto& [key, value] : s.expected.items()) {
      EXPECT_EQ(reply.value(key, Json()), value) << s.label << " " << s.request.dump() << " -> " << reply.dump();
    }
  }
  ASSERT_TRUE(agent.observe());
  Json shown = agent.send({{"cmd", "observe"}});
  for (const auto& e : shown["elements"]) {
    if (e.value("label", "") == "Size" && e.value("role", "") == "AXComboBox") {
      EXPECT_EQ(e.value("value", ""), "Large") << e.dump();
      EXPECT_EQ(e["semantic"], Json::array({"select"})) << e.dump();
    }
  }
  ASSERT_TRUE(agent.observe());
  EXPECT_EQ(agent.on("AXButton", "Submit order", {{"cmd", "press"}}).value("action", ""), "AXPress");
  const std::string wanted = "sent name=Ada Lovelace&notes=Ring twice&gift=yes&delivery=express&size=Large&terms=read";
  std::string title;
  EXPECT_TRUE(eventually([&] { return (title = windowTitle("sent")).starts_with(wanted); }, 10)) << title;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << c.name << ": form task " << seconds << " s, " << agent.requests << " requests" << std::endl;

  app.reset();
  std::system(("rm -rf '" + profile + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Browsers, WebFormTest, ::testing::ValuesIn(browsers()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::desktoptest
