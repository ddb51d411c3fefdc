#pragma once

// A desktop for the acting tests: the user works in a terminal (app 400, in
// front, its shell focused) while the agent acts on an editor (app 300)
// beside it. Some of the editor's controls take the front when pressed.

#include <gtest/gtest.h>

#include <string>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/frame/serve_loop.h"
#include "main/observe/snapshot.h"
#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::testing {

inline constexpr platform::Pid kEditor = 300;
inline constexpr platform::Pid kTerminal = 400;
inline constexpr int64_t kDocWindow = 31;
inline constexpr int64_t kTermWindow = 41;

inline sim::Scene actingScene() {
  using sim::NodeSpec;
  auto n = [](const char* role, const char* name) { return NodeSpec(role).named(name); };
  sim::AppSpec editor(kEditor, "Editor");
  editor.window(
      n("AXWindow", "doc")
          .title("Notes")
          .at(0, 0, 600, 400)
          .number(kDocWindow)
          .action("AXRaise")
          .child(n("AXTextField", "title")
                     .value("Draft")
                     .at(10, 10, 300, 24)
                     .attr("AXSelectedTextRange", platform::Range{5, 0})
                     .canSet("AXValue")
                     .canSet("AXSelectedText")
                     .canSet("AXFocused"))
          .child(n("AXTextField", "body").value("").at(10, 40, 300, 24).canSet("AXFocused"))
          .child(n("AXTextField", "pin").sub("AXSecureTextField").at(10, 70, 300, 24).canSet("AXValue"))
          .child(n("AXCheckBox", "wrap")
                     .title("Wrap")
                     .value(0)
                     .attr("AXEnabled", true)
                     .at(10, 100, 80, 20)
                     .action("AXPress"))
          .child(n("AXButton", "save")
                     .title("Save")
                     .attr("AXEnabled", true)
                     .at(10, 130, 80, 30)
                     .action("AXPress"))
          .child(n("AXButton", "share")
                     .title("Share")
                     .at(100, 130, 80, 30)
                     .on("AXPress", sim::after(0.02, {sim::activate(kEditor)})))
          .child(n("AXMenuButton", "more")
                     .title("More")
                     .at(190, 130, 80, 30)
                     .action("AXShowMenu")
                     .on("AXPress", sim::after(0, {sim::activate(kEditor), sim::focus("moreItem")}))
                     .child(n("AXMenu", "moreMenu")
                                .at(190, 160, 120, 40)
                                .child(n("AXMenuItem", "moreItem").title("Print").at(190, 160, 120, 20))))
          .child(n("AXStaticText", "caption").value("Ready").at(300, 130, 80, 20))
          .child(n("AXScrollArea", "list")
                     .at(10, 200, 300, 100)
                     .child(n("AXStaticText", "row1").value("one").at(10, 200, 300, 20))
                     .child(n("AXScrollBar", "bar").at(300, 200, 10, 100))));
  editor.focused("title");

  sim::AppSpec terminal(kTerminal, "Terminal");
  terminal.window(n("AXWindow", "term")
                      .title("shell")
                      .at(700, 0, 400, 400)
                      .number(kTermWindow)
                      .child(n("AXTextArea", "shell").value("$ ls").at(700, 20, 400, 380)));
  terminal.focused("shell");

  sim::Scene scene;
  scene.app(editor).app(terminal);
  scene.front = kTerminal;
  scene.pointer = {900, 300};
  scene.idleSeconds = 7;
  return scene;
}

/// Tests of the acting commands as the frame answers them.
class ActingTest : public SimTest {
 protected:
  void SetUp() override { load(actingScene()); }

  /// The whole reply of one request, delivery class included.
  static Json send(Json request) {
    request["id"] = 1;
    return answer(request, handle);
  }
  /// Observes the pid and answers the observation id.
  static int64_t observe(platform::Pid pid) {
    Json reply = send({{"cmd", "observe"}, {"pid", pid}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply.value("observationId", int64_t{0});
  }
  /// The id of a named node in the latest observation of its pid (-1 when absent).
  int64_t idOf(platform::Pid pid, const std::string& nodeName) {
    auto snapshot = observe::latestSnapshot(pid);
    if (!snapshot) return -1;
    platform::Element wanted = element(nodeName);
    for (size_t i = 0; i < snapshot->elements.size(); ++i)
      if (snapshot->elements[i] == wanted) return static_cast<int64_t>(i);
    return -1;
  }
  /// A request on a named element of the editor, from a fresh observation.
  Json onElement(const char* cmd, const std::string& nodeName, Json extra = Json::object()) {
    int64_t observation = observe(kEditor);
    Json r{
        {"cmd", cmd}, {"pid", kEditor}, {"element", idOf(kEditor, nodeName)}, {"observationId", observation}};
    if (extra.is_object()) r.update(extra);
    return r;
  }
  /// Binds the named element of the editor; answers the fields a bound request carries.
  Json bind(const std::string& nodeName) {
    Json reply = send(onElement("elementTarget", nodeName));
    EXPECT_TRUE(reply.contains("targetToken")) << reply.dump();
    return Json{{"targetToken", reply["targetToken"]}, {"windowId", reply["windowId"]}};
  }
  std::vector<sim::InputRecord> events(sim::InputRecord::Kind kind) {
    std::vector<sim::InputRecord> out;
    for (const sim::InputRecord& r : desktop().events())
      if (r.kind == kind) out.push_back(r);
    return out;
  }
  /// Actions the editor received, as "node:action".
  std::vector<std::string> performed() {
    std::vector<std::string> out;
    for (const sim::Received& r : desktop().actions()) out.push_back(r.nodeName + ":" + r.name);
    return out;
  }
  std::optional<platform::Pid> front() { return desktop().front(); }
};

}  // namespace tamsel::testing
