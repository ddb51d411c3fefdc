/*
 * Checks how an observation walks an application's accessibility tree. Each test builds a Scene,
 * loads it into the simulated desktop, sends requests through once() and compares the JSON reply,
 * often together with the stored snapshot and the observation counter. Snapshot and counter
 * outlive a request: ids in a reply are positions in the latest snapshot, a drill appends to it,
 * and the failed requests tested here leave both alone. So load() must come before once(), and a
 * drill needs an earlier observation that was cut by depth. Slow calls, hangs and quits are set on
 * desktop() between load() and the request they should affect.
 */
#include "main/observe/tree_walk.h"

#include <gtest/gtest.h>

#include "main/observe/snapshot.h"
#include "tests/observe/observe_kit.h"

namespace tamsel::observe {
namespace {

using kit::byLabel;
using kit::failureOf;
using kit::kPid;
using kit::labels;
using kit::once;
using platform::Value;
using sim::AppSpec;
using sim::NodeSpec;
using sim::ref;
using sim::Scene;
using Labels = std::vector<std::string>;

/// A text editor: menu bar with a closed File menu; a window with a close
/// button, a toolbar and a scroll area holding the text.
Scene editor() {
  // The File menu gets no frame, which is what makes it closed. Its "New" item must not show up in
  // a reply, yet the menu still counts as a child of the File item when the walk is cut there.
  NodeSpec menuBar =
      NodeSpec("AXMenuBar")
          .named("menubar")
          .at(0, 0, 1440, 24)
          .child(NodeSpec("AXMenuBarItem")
                     .named("fileItem")
                     .title("File")
                     .at(10, 0, 40, 24)
                     .action("AXPress")
                     .child(NodeSpec("AXMenu")
                                .named("fileMenu")
                                .child(NodeSpec("AXMenuItem").title("New").action("AXPress"))));
  // The close button, toolbar and scroll area sit one level below the window, the two toolbar
  // buttons and the text two levels below. The depth tests rely on this layout. The scroll area
  // refers to its bar by name, and the bar's value can be set; the area is expected to offer
  // "scroll" while the bar itself is not listed.
  NodeSpec w =
      kit::window("Notes")
          .child(NodeSpec("AXButton").sub("AXCloseButton").at(5, 5, 14, 14).action("AXPress"))
          .child(NodeSpec("AXToolbar")
                     .named("toolbar")
                     .at(0, 30, 800, 40)
                     .child(kit::button("Bold", 10, 35))
                     .child(kit::button("Italic", 100, 35)))
          .child(NodeSpec("AXScrollArea")
                     .named("scroll")
                     .at(0, 80, 800, 520)
                     .attr("AXVerticalScrollBar", ref("bar"))
                     .child(NodeSpec("AXScrollBar")
                                .named("bar")
                                .at(790, 80, 10, 520)
                                .value(Value(0.0))
                                .canSet("AXValue"))
                     .child(NodeSpec("AXTextArea").named("text").value("Hello world").at(0, 80, 790, 520)));
  return Scene().app(AppSpec(kPid, "Editor").menuBar(std::move(menuBar)).window(std::move(w)));
}

// Keeps the reply's order, so a test can check the order of the walk even for elements without a
// label, such as the close button and the text area.
std::vector<std::string> roles(const Json& reply) {
  std::vector<std::string> out;
  for (const Json& r : reply["elements"]) out.push_back(r["role"]);
  return out;
}

// Tests rely on a counter that starts at zero for each of them: the first successful observation
// is expected to be number 1, and a lone failed request must leave 0.
class TreeWalk : public testing::SimTest {};

// With no depth limit the toolbar is expanded but not recorded, so only its buttons appear. Window
// and menu bar are walked level by level together: File, one level below its bar, comes after the
// window's own children but before Bold, Italic and the text, which lie one level deeper.
TEST_F(TreeWalk, WalksTheWindowThenTheMenuBarBreadthFirst) {
  load(editor());
  Json reply = once();
  EXPECT_EQ(roles(reply),
            (Labels{"AXButton", "AXScrollArea", "AXMenuBarItem", "AXButton", "AXButton", "AXTextArea"}));
  EXPECT_EQ(labels(reply), (Labels{"", "", "File", "Bold", "Italic", ""}));
  // Ids run from 0 without gaps, because an id is also the index into the snapshot's element list.
  for (size_t i = 0; i < reply["elements"].size(); ++i) EXPECT_EQ(reply["elements"][i]["id"], i);
  // Comparing the whole object also proves which keys are absent: the close button has no title,
  // so there must be no "label" key rather than an empty one.
  EXPECT_EQ(reply["elements"][0], Json::parse(R"({"id": 0, "role": "AXButton", "chrome": true,
      "frame": {"x": 5, "y": 5, "w": 14, "h": 14}, "actions": ["AXPress"]})"));
  EXPECT_EQ(reply["elements"][1], Json::parse(R"({"id": 1, "role": "AXScrollArea",
      "frame": {"x": 0, "y": 80, "w": 800, "h": 520}, "actions": ["scroll"]})"));
  EXPECT_EQ(reply["elements"][5]["value"], "Hello world");
  EXPECT_EQ(reply["pid"], kPid);
  EXPECT_EQ(reply["observationId"], 1);
  EXPECT_EQ(reply["window"], Json::parse(R"({"title": "Notes", "windowId": 11,
      "frame": {"x": 0, "y": 0, "w": 800, "h": 600}})"));
  EXPECT_EQ(reply["complete"], true);
  EXPECT_EQ(reply["truncated"], false);
  EXPECT_EQ(reply["surfaces"], Json::array());
  // Both keys are optional: "drill" belongs to replies that extend an observation, and "url" needs
  // a web page, which this scene lacks.
  EXPECT_FALSE(reply.contains("drill"));
  EXPECT_FALSE(reply.contains("url"));

  auto snapshot = latestSnapshot(kPid);
  ASSERT_NE(snapshot, nullptr);
  ASSERT_EQ(snapshot->elements.size(), 6u);
  // Id 5 in the reply is the text area, and slot 5 of the snapshot must hold that same element,
  // since later commands find their target by this index.
  EXPECT_EQ(snapshot->elements[5], element("text"));
  EXPECT_TRUE(snapshot->cut.empty());
}

// Where the application's menu bar is also inside its window, the window's
// walk meets it again: its items are listed once, from the bar's own root.
// A second bar without height (a toolkit's own, behind the native one) shows
// none of the titles it still holds.
TEST_F(TreeWalk, AnElementReachedTwiceIsListedOnce) {
  NodeSpec menuBar = NodeSpec("AXMenuBar")
                         .named("menubar")
                         .at(0, 0, 800, 24)
                         .child(NodeSpec("AXMenuBarItem").title("File").at(10, 0, 40, 24).action("AXPress"))
                         .child(NodeSpec("AXMenuBarItem").title("Edit").at(50, 0, 40, 24).action("AXPress"));
  // The inner File item has a size and lies within the window, so it would be listed if the walk
  // went into this bar. The bar's height of 0 is what must keep it out.
  NodeSpec hiddenBar = NodeSpec("AXMenuBar").at(0, 24, 800, 0).child(
      NodeSpec("AXMenuBarItem").title("File").at(0, 24, 35, 19).action("AXPress"));
  NodeSpec w = kit::window("Notes").child(NodeSpec("AXGroup")
                                              .named("body")
                                              .at(0, 24, 800, 576)
                                              .child(std::move(hiddenBar))
                                              .child(kit::button("Save", 10, 40)));
  // Replaces the window's child list with references, so the very node that serves as the
  // application's menu bar is also the window's first child. Adding a second bar with equal titles
  // would not test for a repeated element.
  w.overrides["AXChildren"] = Value(Value::Array{ref("menubar"), ref("body")});
  load(Scene().app(AppSpec(kPid, "Editor").menuBar(std::move(menuBar)).window(std::move(w))));
  Json reply = once();
  EXPECT_EQ(labels(reply), (Labels{"File", "Edit", "Save"})) << reply.dump(1);
  // The snapshot must skip the repeat as well, or its indexes would no longer match the ids in the
  // reply.
  EXPECT_EQ(latestSnapshot(kPid)->elements.size(), 3u);
  EXPECT_TRUE(reply["complete"]);
}

// At depth 1 the walk records the children of its roots and stops. Elements whose children were
// left out get "childrenCount" and enter the snapshot's cut set, which decides what may be
// drilled. A drill then appends the missing children under the same observation number.
TEST_F(TreeWalk, DepthLimitCutsContainersAndDrillsExtendTheSnapshot) {
  load(editor());
  Json first = once({{"depth", 1}});
  EXPECT_EQ(roles(first), (Labels{"AXButton", "AXToolbar", "AXScrollArea", "AXMenuBarItem"}));
  // The toolbar is missing from a full walk but recorded here: as a cut container it needs an id
  // so that a later request can drill into it.
  EXPECT_EQ(first["elements"][1], Json::parse(R"({"id": 1, "role": "AXToolbar", "container": true,
      "childrenCount": 2, "frame": {"x": 0, "y": 30, "w": 800, "h": 40}})"));
  EXPECT_EQ(first["elements"][2]["container"], true);
  EXPECT_EQ(first["elements"][3]["childrenCount"], 1);
  // The close button, id 0, has no children and so is not cut; toolbar, scroll area and File item
  // are.
  EXPECT_EQ(latestSnapshot(kPid)->cut, (std::set<int64_t>{1, 2, 3}));

  // The first walk used ids 0 to 3, so Bold and Italic become 4 and 5 and the snapshot grows from
  // 4 to 6 elements. Older ids keep their meaning, the counter stays at 1, and only id 1 leaves
  // the cut set.
  Json drill = once({{"rootElement", {{"element", 1}, {"observationId", 1}}}});
  EXPECT_EQ(drill["observationId"], 1);
  EXPECT_EQ(drill["drill"], Json({{"root", 1}}));
  EXPECT_EQ(labels(drill), (Labels{"Bold", "Italic"}));
  EXPECT_EQ(drill["elements"][0]["id"], 4);
  EXPECT_EQ(drill["window"]["title"], "Notes");
  auto snapshot = latestSnapshot(kPid);
  EXPECT_EQ(snapshot->elements.size(), 6u);
  EXPECT_EQ(snapshot->elements[1], element("toolbar"));
  EXPECT_EQ(snapshot->cut, (std::set<int64_t>{2, 3}));
  EXPECT_EQ(observationCounter(), 1);

  // A second drill into the same element would append its children again under new ids, so it must
  // be refused. The request leaves out "observationId", which shows that a drill may do so.
  Failure again = failureOf([] { once({{"rootElement", {{"element", 1}}}}); });
  EXPECT_EQ(again.code, "NOT_DRILLABLE");
  EXPECT_EQ(again.message, "element 1 was not cut: its children are already in the observation");
}

TEST_F(TreeWalk, DrillFailuresComeInOrderAndChangeNothing) {
  load(editor());
  once({{"depth", 1}});
  // Removed after the observation, so the snapshot still holds id 2 for a node that no longer
  // exists.
  desktop().apply(sim::removeNode("scroll"));
  struct Case {
    Json root;
    platform::Pid pid;
    std::string code;
    std::string message;
  };
  // The cases follow the order of the checks. Element 99 exists nowhere, but with observation 5
  // the stale number is reported first. The snapshot holds ids 0 to 3, so 4 is the first one past
  // the end, and -1 tests the lower bound. Element 2 passes these checks and the cut test, and
  // fails only because its node is gone.
  const Case cases[] = {
      {{{"element", 1}}, 7, "NOT_OBSERVED", "observe the app first"},
      {{{"element", 99}, {"observationId", 5}},
       kPid,
       "STALE_OBSERVATION",
       "element ids are from observation 5; the latest is 1"},
      {{{"element", 4}}, kPid, "ELEMENT_UNKNOWN", "no element 4 in the latest observation"},
      {{{"element", -1}}, kPid, "ELEMENT_UNKNOWN", "no element -1 in the latest observation"},
      {{{"element", 0}},
       kPid,
       "NOT_DRILLABLE",
       "element 0 was not cut: its children are already in the observation"},
      {{{"element", 2}}, kPid, "ELEMENT_GONE", "the element is no longer in the interface; observe again"},
  };
  for (const Case& c : cases) {
    Failure f = failureOf([&] { once({{"rootElement", c.root}}, c.pid); });
    EXPECT_EQ(f.code, c.code) << c.root;
    EXPECT_EQ(f.message, c.message) << c.root;
    EXPECT_EQ(f.extra, Json::object());
  }
  // Id 2 stays in the set even though its node was removed: a failed drill does not tidy up the
  // snapshot.
  EXPECT_EQ(latestSnapshot(kPid)->cut, (std::set<int64_t>{1, 2, 3}));
  EXPECT_EQ(observationCounter(), 1);
}

TEST_F(TreeWalk, WindowNotFoundTakesNoNumberAndKeepsTheOldSnapshot) {
  load(editor());
  once();
  struct Case {
    Json request;
    std::string message;
  };
  // The message repeats what was asked for, and the title wins over the number when both are
  // given. The last case has a title that matches the window but a wrong number, so both
  // conditions must hold for a window to be chosen.
  const Case cases[] = {
      {{{"windowTitle", "Mail"}}, "Mail"},
      {{{"windowId", 5}}, "5"},
      {{{"windowTitle", "Mail"}, {"windowId", 5}}, "Mail"},
      {{{"windowTitle", "Notes"}, {"windowId", 5}}, "Notes"},
  };
  for (const Case& c : cases) {
    Failure f = failureOf([&] { once(c.request); });
    EXPECT_EQ(f.code, "WINDOW_NOT_FOUND") << c.request;
    EXPECT_EQ(f.message, c.message) << c.request;
  }
  // A failed request must not use up an observation number or drop the snapshot, so id 5 of
  // observation 1 still leads to the text area.
  EXPECT_EQ(observationCounter(), 1);
  EXPECT_EQ(observe::element(kPid, 5, 1), element("text"));
}

TEST_F(TreeWalk, AnAppWithoutWindowsOrAPidWithoutAnAppFailsWithAnEmptyMessage) {
  load(Scene().app(AppSpec(kPid, "Daemon")));
  // The first pid belongs to a running application without windows, the second to no application.
  // Neither request names a title or a number, so there is nothing to repeat in the message.
  for (platform::Pid pid : {kPid, 4242}) {
    Failure f = failureOf([&] { once(Json::object(), pid); });
    EXPECT_EQ(f.code, "WINDOW_NOT_FOUND") << pid;
    EXPECT_EQ(f.message, "") << pid;
  }
}

TEST_F(TreeWalk, OpenMenusAndDialogsComeFirstWithTheirSurfaces) {
  // The focused "Actions" button has opened a context menu that hangs in the
  // window's tree; a modal dialog and a sheet are up as well.
  NodeSpec menu = NodeSpec("AXMenu")
                      .named("ctx")
                      .at(300, 300, 120, 60)
                      .child(NodeSpec("AXMenuItem").title("Copy").at(300, 300, 120, 20).action("AXPress"))
                      .child(NodeSpec("AXMenuItem").title("Paste").at(300, 320, 120, 20).action("AXPress"));
  NodeSpec w = kit::window("Notes")
                   .child(NodeSpec("AXButton")
                              .named("actions")
                              .title("Actions")
                              .at(10, 10, 80, 20)
                              .action("AXPress")
                              .attr("AXFocused", Value(true))
                              .child(std::move(menu)))
                   .child(NodeSpec("AXSheet")
                              .at(100, 0, 600, 200)
                              .child(kit::button("Save", 500, 150))
                              .child(kit::button("Offscreen", 900, 150)));
  // The dialog starts at x 900, outside the 800 wide Notes window. Its button is recorded all the
  // same, since a modal dialog is a surface of its own and is not measured against the observed
  // window.
  NodeSpec dialog = NodeSpec("AXWindow")
                        .sub("AXDialog")
                        .title("Replace?")
                        .at(900, 100, 300, 150)
                        .attr("AXModal", Value(true))
                        .child(kit::button("Replace", 950, 200));
  Scene scene;
  scene.app(AppSpec(kPid, "Editor").window(std::move(w)).window(std::move(dialog)).focused("actions"));
  // Makes Notes the observed window although a modal dialog is open. "Actions" then carries no
  // surface, while the dialog's button is marked as an alert.
  scene.apps[0].focusedWindow = "window";
  load(scene);

  Json reply = once();
  // The menu's items come first, then the dialog's button, then the window's own content. The menu
  // also hangs below "Actions", where the walk meets it again, but Copy and Paste are not
  // repeated. "Offscreen" at x 900 is dropped: being in a sheet does not exempt it from the window
  // test.
  EXPECT_EQ(labels(reply), (Labels{"Copy", "Paste", "Replace", "Actions", "Save"}));
  EXPECT_EQ(byLabel(reply, "Copy")["surface"], "menu");
  EXPECT_EQ(byLabel(reply, "Replace")["surface"], "alert");
  EXPECT_EQ(byLabel(reply, "Save")["surface"], "sheet");
  EXPECT_FALSE(byLabel(reply, "Actions").contains("surface"));
  // The list of surfaces has its own order: alert stands before menu here, although the menu's
  // items are recorded first.
  EXPECT_EQ(reply["surfaces"], Json::parse(R"([{"kind": "alert", "count": 1}, {"kind": "menu", "count": 2},
      {"kind": "sheet", "count": 1}])"));
}

TEST_F(TreeWalk, AMenuBarAttributeNamingAnotherElementIsNoRoot) {
  // A toolkit that answers the menu-bar question with the open menu's
  // selected item: that item is one record, in its menu.
  NodeSpec menu = NodeSpec("AXMenu")
                      .named("ctx")
                      .at(300, 300, 120, 60)
                      .child(NodeSpec("AXMenuItem").named("copy").title("Copy").at(300, 300, 120, 20).action("AXPress"))
                      .child(NodeSpec("AXMenuItem").title("Paste").at(300, 320, 120, 20).action("AXPress"));
  NodeSpec w = kit::window("Notes").child(NodeSpec("AXButton")
                                              .named("actions")
                                              .title("Actions")
                                              .at(10, 10, 80, 20)
                                              .action("AXPress")
                                              .attr("AXFocused", Value(true))
                                              .child(std::move(menu)));
  Scene scene;
  scene.app(AppSpec(kPid, "Editor").window(std::move(w)).focused("actions"));
  // Puts the menu item where the application would name its menu bar. Taken as a root, Copy would
  // be reached by a second path; the test wants it once, still marked as part of the menu.
  scene.apps[0].root.overrides["AXMenuBar"] = ref("copy");
  load(scene);
  Json reply = once();
  EXPECT_EQ(labels(reply), (Labels{"Copy", "Paste", "Actions"}));
  EXPECT_EQ(byLabel(reply, "Copy")["surface"], "menu");
  EXPECT_EQ(reply["surfaces"], Json::parse(R"([{"kind": "menu", "count": 2}])"));
}

// Nothing is focused here, so the menu is found only on the way through the window. That is why
// "Large" follows both pop-up buttons instead of leading the list. The item starts at y 650, below
// the window's bottom edge at 600, and is recorded because it belongs to a menu.
TEST_F(TreeWalk, AMenuFoundInsideTheTreeIsExemptFromTheWindowTest) {
  // A pop-up button's open menu reaches past the window's edge; a closed one
  // (no size) is neither recorded nor expanded.
  NodeSpec open = NodeSpec("AXMenu")
                      .at(700, 500, 200, 200)
                      .child(NodeSpec("AXMenuItem").title("Large").at(700, 650, 200, 20).action("AXPress"));
  NodeSpec closed = NodeSpec("AXMenu").child(NodeSpec("AXMenuItem").title("Hidden").action("AXPress"));
  load(kit::oneWindow(
      {NodeSpec("AXPopUpButton").title("Size").at(700, 480, 90, 20).action("AXPress").child(std::move(open)),
       NodeSpec("AXPopUpButton")
           .title("Font")
           .at(600, 480, 90, 20)
           .action("AXPress")
           .child(std::move(closed))}));
  Json reply = once();
  EXPECT_EQ(labels(reply), (Labels{"Size", "Font", "Large"}));
  EXPECT_EQ(byLabel(reply, "Large")["surface"], "menu");
}

// "Far" at 2000, 2000 is outside any plausible frame of the window, yet it is listed: when the
// observed window is itself a dialog, its content counts as an alert and skips the window test.
TEST_F(TreeWalk, ADialogWindowMakesEverythingInItAnAlert) {
  NodeSpec w = kit::window("Preferences")
                   .sub("AXDialog")
                   .child(kit::button("OK", 10, 10))
                   .child(kit::button("Far", 2000, 2000));
  load(Scene().app(AppSpec(kPid, "Editor").window(std::move(w))));
  Json reply = once();
  EXPECT_EQ(labels(reply), (Labels{"OK", "Far"}));
  EXPECT_EQ(reply["surfaces"], Json::parse(R"([{"kind": "alert", "count": 2}])"));
}

// The row and "Far" lie below the window and are dropped, but the row's children are still
// visited. A parent's frame says nothing certain about its children: "Back in view" at 10, 10 is
// inside the window.
TEST_F(TreeWalk, ElementsOutsideTheWindowAreExpandedButNotRecorded) {
  load(kit::oneWindow({NodeSpec("AXRow")
                           .title("Scrolled away")
                           .at(0, 5000, 800, 100)
                           .child(kit::button("Far", 10, 5010))
                           .child(kit::button("Back in view", 10, 10))}));
  EXPECT_EQ(labels(once()), (Labels{"Back in view"}));
}

TEST_F(TreeWalk, AnUnreadableWindowFrameLeavesOnlyExemptElements) {
  NodeSpec menuBar = NodeSpec("AXMenuBar")
                         .at(0, 0, 1440, 24)
                         .child(NodeSpec("AXMenuBarItem").title("File").at(10, 0, 40, 24).action("AXPress"));
  Scene scene = kit::oneWindow({kit::button("Inside", 10, 10)});
  scene.apps[0].menuBar(std::move(menuBar));
  // The window is the application's first child. Only its position fails to read, but the reply
  // then gives a frame of zeros, and "Inside" cannot pass a test against it. The File item remains
  // because menu bar content is exempt.
  scene.apps[0].root.children[0].readError("AXPosition", platform::AXStatus::CannotComplete);
  load(scene);
  Json reply = once();
  EXPECT_EQ(labels(reply), (Labels{"File"}));
  EXPECT_EQ(reply["window"]["frame"], Json::parse(R"({"x": 0, "y": 0, "w": 0, "h": 0})"));
}

// A group with neither title nor identifier costs no depth. With depth 2, Panel is then level 1
// and "Deep" level 2, within the limit. Once the outer group has an identifier it takes level 1
// itself, Panel becomes level 2 and is cut there, and "Deep" is not reached.
TEST_F(TreeWalk, AnonymousGroupsDoNotCountAsALevel) {
  auto scene = [](bool anonymous) {
    NodeSpec outer("AXGroup");
    outer.at(0, 0, 800, 600);
    if (!anonymous) outer.attr("AXIdentifier", "outer");
    outer.child(NodeSpec("AXGroup").title("Panel").at(0, 0, 400, 300).child(kit::button("Deep")));
    return kit::oneWindow({std::move(outer)});
  };
  load(scene(true));
  EXPECT_EQ(labels(once({{"depth", 2}})), (Labels{"Deep"}));
  load(scene(false));
  Json named = once({{"depth", 2}});
  EXPECT_EQ(labels(named), (Labels{"Panel"}));
  EXPECT_EQ(named["elements"][0]["container"], true);
}

// The popover is the second child but is visited first, which shows when the walk is cut at depth
// 1. In the full walk it is expanded instead of recorded, so "Before" on level 1 precedes "Smile"
// on level 2.
TEST_F(TreeWalk, SheetsAndPopoversAreVisitedBeforeTheWindowsOtherChildren) {
  load(kit::oneWindow(
      {kit::button("Before", 10, 10),
       NodeSpec("AXPopover").title("Emoji").at(200, 200, 200, 100).child(kit::button("Smile", 210, 210))}));
  Json cut = once({{"depth", 1}});
  EXPECT_EQ(labels(cut), (Labels{"Emoji", "Before"}));
  EXPECT_EQ(cut["elements"][0]["surface"], "popover");
  EXPECT_EQ(cut["elements"][0]["container"], true);
  // Container records are not counted as surface records.
  EXPECT_EQ(cut["surfaces"], Json::array());

  Json all = once();
  EXPECT_EQ(labels(all), (Labels{"Before", "Smile"}));
  EXPECT_EQ(all["surfaces"], Json::parse(R"([{"kind": "popover", "count": 1}])"));
}

// Hitting the element limit sets both flags, unlike a depth cut or the raw depth limit, which do
// not make a reply incomplete by themselves.
TEST_F(TreeWalk, MaxElementsStopsTheWalkAndMarksItTruncated) {
  load(kit::oneWindow({kit::button("One", 10, 10), kit::button("Two", 100, 10)}));
  Json reply = once({{"maxElements", 1}});
  EXPECT_EQ(labels(reply), (Labels{"One"}));
  EXPECT_EQ(reply["truncated"], true);
  EXPECT_EQ(reply["complete"], false);
}

TEST_F(TreeWalk, RawDepthStopsBelowForty) {
  // Named groups nest to raw depth 45; each holds a button one level deeper.
  NodeSpec chain = kit::button("at 46");
  // Built from the inside out, since each group takes the finished chain as its child. Group gN
  // ends up at raw depth N below the window and holds the button "at N+1".
  for (int depth = 45; depth >= 1; --depth) {
    chain = NodeSpec("AXGroup")
                .title("g" + std::to_string(depth))
                .at(0, 0, 800, 600)
                .child(kit::button("at " + std::to_string(depth + 1)))
                .child(std::move(chain));
  }
  load(kit::oneWindow({std::move(chain)}));
  Json reply = once({{"maxElements", 2000}});
  // Buttons sit at raw depths 2, 3 and so on; those from 2 to 40 are recorded, which makes 39.
  // Group g40 is reached but not expanded, so "at 41" is missing. The reply still counts as
  // complete, and the raised element limit ensures that depth alone ends the walk.
  ASSERT_EQ(reply["elements"].size(), 39u);
  EXPECT_EQ(reply["elements"].back()["label"], "at 40");
  EXPECT_EQ(reply["complete"], true);
}

TEST_F(TreeWalk, VisitsAtMost8000Elements) {
  // The groups are empty and leave no record, so the element limit cannot stop this walk; only the
  // count of visits can. The button is child number 8101, past the limit of 8000, and the empty
  // reply must say that it is incomplete.
  std::vector<NodeSpec> groups(8100, NodeSpec("AXGroup"));
  for (auto& g : groups) g.at(0, 0, 10, 10);
  groups.push_back(kit::button("Unreached"));
  load(kit::oneWindow(std::move(groups)));
  Json reply = once();
  EXPECT_TRUE(reply["elements"].empty());
  EXPECT_EQ(reply["complete"], false);
}

TEST_F(TreeWalk, ADeadlinePassedBeforeTheFirstVisitStillReplacesTheSnapshot) {
  load(editor());
  once();
  // One call now takes 200 ms against a budget of 100 ms, so the time is up before any element is
  // visited. The observation still takes number 2 and replaces the six elements of the first one
  // with an empty list.
  desktop().setCallCost(kPid, 0.2);
  Json reply = once({{"budgetMs", 100}});
  EXPECT_TRUE(reply["elements"].empty());
  EXPECT_EQ(reply["complete"], false);
  EXPECT_EQ(reply["observationId"], 2);
  EXPECT_EQ(latestSnapshot(kPid)->generation, 2);
  EXPECT_TRUE(latestSnapshot(kPid)->elements.empty());
}

TEST_F(TreeWalk, AHungAppReturnsWithinBudgetAndOneSlice) {
  // The app stops answering while the window's 300 children are sorted
  // (0.05 s in) or while they are visited (0.5 s in).
  for (double hangsAt : {0.05, 0.5}) {
    std::vector<NodeSpec> buttons;
    for (int i = 0; i < 300; ++i) buttons.push_back(kit::button("b" + std::to_string(i), i, 100));
    load(kit::oneWindow(std::move(buttons)));
    desktop().setCallCost(kPid, 0.001);
    desktop().schedule(hangsAt, {sim::setHung(kPid, true)}, kPid);
    const double start = desktop().now();
    Json reply = once({{"budgetMs", 2000}, {"maxElements", 2000}});
    // The limit is the budget of 2.0 s plus one read slice of 1.5 s, since a read that begins just
    // before the deadline may still run for its whole slice. That makes 3.5 s after the start.
    EXPECT_LE(desktop().now() - start, 2.0 + 1.5) << hangsAt;
    EXPECT_EQ(reply["complete"], false) << hangsAt;
    EXPECT_LT(reply["elements"].size(), 300u) << hangsAt;
    // Only the later hang must leave some elements. At 0.05 s the children are still being sorted
    // and nothing need have been recorded.
    if (hangsAt > 0.3) {
      EXPECT_FALSE(reply["elements"].empty());
    }
  }
}

TEST_F(TreeWalk, AnAppThatQuitsMidWalkGivesAPartialReply) {
  std::vector<NodeSpec> buttons;
  for (int i = 0; i < 300; ++i) buttons.push_back(kit::button("b" + std::to_string(i), i, 100));
  load(kit::oneWindow(std::move(buttons)));
  desktop().setCallCost(kPid, 0.001);
  desktop().schedule(0.5, {sim::quit(kPid)}, kPid);
  Json reply = once({{"maxElements", 2000}});
  // What was recorded before the quit is kept and the rest is missing. The window's title comes
  // back empty because the application no longer answers for it. Reply and snapshot must agree in
  // length, or the ids given out would be wrong.
  EXPECT_FALSE(reply["elements"].empty());
  EXPECT_LT(reply["elements"].size(), 300u);
  EXPECT_EQ(reply["window"]["title"], "");
  EXPECT_EQ(latestSnapshot(kPid)->elements.size(), reply["elements"].size());
}

TEST_F(TreeWalk, StatusItemIsItsOwnRoot) {
  Scene scene = kit::oneWindow({kit::button("In window")});
  scene.apps[0].extrasMenuBar =
      NodeSpec("AXMenuBar")
          .at(1200, 0, 30, 24)
          .child(NodeSpec("AXMenuBarItem").title("Sync").at(1200, 0, 30, 24).action("AXPress"));
  load(scene);
  Json reply = once({{"surface", "status-item"}});
  EXPECT_EQ(labels(reply), (Labels{"Sync"}));
  EXPECT_EQ(reply["surfaces"], Json::parse(R"([{"kind": "status-item", "count": 1}])"));
  // No window is observed here, so the title is empty, the frame is zeros and there is no
  // "windowId" key.
  EXPECT_EQ(reply["window"], Json::parse(R"({"title": "", "frame": {"x": 0, "y": 0, "w": 0, "h": 0}})"));

  // Any other surface word observes the window.
  EXPECT_EQ(labels(once({{"surface", "Status-Item"}})), (Labels{"In window"}));
}

TEST_F(TreeWalk, StatusItemAbsentFails) {
  load(editor());
  Failure f = failureOf([] { once({{"surface", "status-item"}}); });
  EXPECT_EQ(f.code, "SURFACE_ABSENT");
  EXPECT_EQ(f.message, "the app shows no menu-bar status item");
  // The failure comes before a number is taken, so the counter is still at its start.
  EXPECT_EQ(observationCounter(), 0);
}

TEST_F(TreeWalk, PageOriginComesFromTheFirstWebAreaWithAnAddress) {
  // The outer web area has no address and is passed over for the one inside it. From that address
  // only the origin is kept: scheme and host in lower case and the port 8443, without path or
  // query.
  load(kit::oneWindow(
      {NodeSpec("AXWebArea")
           .at(0, 0, 800, 600)
           .child(NodeSpec("AXWebArea")
                      .at(0, 0, 800, 300)
                      .attr("AXURL", Value(platform::Url{"HTTPS://Shop.Example.COM:8443/a?b=c"}))
                      .child(NodeSpec("AXLink").title("Buy").at(10, 10, 40, 20).action("AXPress")))}));
  Json reply = once();
  EXPECT_EQ(reply["url"], "https://shop.example.com:8443");
  EXPECT_EQ(labels(reply), (Labels{"Buy"}));
}

// The status item's own tree holds no web area, so the origin is taken from the page around the
// focused search field. The address is a plain string here and a Url value in the test before;
// both forms must work.
TEST_F(TreeWalk, PageOriginFallsBackToTheFocusedElement) {
  Scene scene = kit::oneWindow({NodeSpec("AXWebArea")
                                    .at(0, 0, 800, 600)
                                    .attr("AXURL", "https://mail.example.org/")
                                    .child(NodeSpec("AXTextField").named("search").at(10, 10, 200, 20))});
  scene.apps[0].extrasMenuBar =
      NodeSpec("AXMenuBar")
          .at(1200, 0, 30, 24)
          .child(NodeSpec("AXMenuBarItem").title("Sync").at(1200, 0, 30, 24).action("AXPress"));
  scene.apps[0].focused("search");
  load(scene);
  EXPECT_EQ(once({{"surface", "status-item"}})["url"], "https://mail.example.org");
}

// A window whose place no one knows: sizes only, as on a Wayland compositor
// that tells clients nothing. Shown elements are recorded without a frame;
// one without a size stays out, and no scroll area clips by a guessed place.
TEST_F(TreeWalk, ElementsOfAWindowWithoutAPlaceHaveNoFrame) {
  // Sets the size alone and leaves the position unset, which at() would have supplied.
  auto sized = [](NodeSpec n, double w, double h) { return n.attr("AXSize", Value(platform::Size{w, h})); };
  NodeSpec w = sized(NodeSpec("AXWindow").named("window").title("Notes"), 800, 600)
                   .child(sized(NodeSpec("AXButton").title("Bold").action("AXPress"), 80, 24))
                   .child(NodeSpec("AXButton").title("Unsized").action("AXPress"))
                   .child(sized(NodeSpec("AXScrollArea").named("scroll"), 800, 500)
                              .child(sized(NodeSpec("AXTextArea").value("Hello world"), 790, 2000)));
  load(Scene().app(AppSpec(kPid, "Editor").window(std::move(w))));
  Json reply = once();
  EXPECT_EQ(labels(reply), (Labels{"Bold", ""}));
  EXPECT_EQ(reply["elements"][0], Json::parse(R"({"id": 0, "role": "AXButton", "label": "Bold",
      "actions": ["AXPress"]})"));
  EXPECT_EQ(reply["elements"][1], Json::parse(R"({"id": 1, "role": "AXTextArea", "value": "Hello world"})"));
  EXPECT_EQ(reply["window"]["frame"], Json::parse(R"({"x": 0, "y": 0, "w": 0, "h": 0})"));
}

}  // namespace
}  // namespace tamsel::observe
