// Observation faults an audit found: an open menu listed twice, and a drill
// cut short that lost the rest of its element's children.
#include <gtest/gtest.h>

#include <algorithm>

#include "main/observe/snapshot.h"
#include "main/observe/tree_walk.h"
#include "tests/observe/observe_kit.h"

namespace tamsel::observe {
namespace {

using kit::failureOf;
using kit::kPid;
using kit::labels;
using kit::once;
using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;

class WalkAuditTest : public testing::SimTest {};

TEST_F(WalkAuditTest, AnOpenMenuIsShownOnceEvenAsASubmenuOfAnotherOpenMenu) {
  // File is open in the menu bar; its Open Recent submenu is open too, with
  // the keyboard on one of its items: both menus are found as open menus.
  NodeSpec recent =
      NodeSpec("AXMenu")
          .named("recent")
          .at(200, 60, 150, 40)
          .child(
              NodeSpec("AXMenuItem").named("doc").title("notes.txt").at(200, 60, 150, 20).action("AXPress"))
          .child(NodeSpec("AXMenuItem").title("todo.txt").at(200, 80, 150, 20).action("AXPress"));
  NodeSpec file =
      NodeSpec("AXMenu")
          .at(10, 24, 190, 60)
          .child(NodeSpec("AXMenuItem").title("New").at(10, 24, 190, 20).action("AXPress"))
          .child(NodeSpec("AXMenuItem").title("Open Recent").at(10, 44, 190, 20).child(std::move(recent)));
  NodeSpec bar = NodeSpec("AXMenuBar")
                     .at(0, 0, 800, 24)
                     .child(NodeSpec("AXMenuBarItem")
                                .title("File")
                                .attr("AXSelected", true)
                                .at(10, 0, 40, 24)
                                .child(std::move(file)));
  Scene scene = kit::oneWindow({kit::button("Save")});
  scene.apps[0].menuBar(std::move(bar)).focused("doc");
  load(scene);
  auto seen = labels(once());
  for (const char* item : {"notes.txt", "todo.txt", "New", "Open Recent"})
    EXPECT_EQ(std::count(seen.begin(), seen.end(), item), 1)
        << item << " in " << ::testing::PrintToString(seen);
}

TEST_F(WalkAuditTest, DrillCutShortStaysDrillableUntilEveryChildHasAnId) {
  NodeSpec list = NodeSpec("AXList").title("Files").at(0, 0, 800, 600);
  for (int i = 0; i < 6; ++i) list.child(kit::button("f" + std::to_string(i), 10, 10 + 30 * i));
  load(kit::oneWindow({NodeSpec("AXGroup").title("Panel").at(0, 0, 800, 600).child(std::move(list))}));
  Json first = once({{"depth", 1}});
  int64_t listId = -1;
  for (const Json& r : first["elements"])
    if (r.value("label", "") == "Panel") listId = r["id"];
  ASSERT_GE(listId, 0) << first.dump();
  auto drill = [&](int64_t maxElements) {
    return once({{"rootElement", {{"element", listId}, {"observationId", first["observationId"]}}},
                 {"maxElements", maxElements},
                 {"depth", 3}});
  };
  Json cut = drill(3);
  EXPECT_EQ(cut["complete"], false);
  // The rest is still reachable: the same element drills again, and once a
  // drill got every child, it is no longer drillable.
  Json whole = drill(100);
  EXPECT_EQ(whole["complete"], true) << whole.dump();
  // Every child once over the two drills: the second lists only the rest.
  auto seen = labels(cut);
  for (const auto& l : labels(whole)) seen.push_back(l);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "f" + std::to_string(i)), 1) << i;
  EXPECT_EQ(failureOf([&] { drill(100); }).code, "NOT_DRILLABLE");
}

}  // namespace
}  // namespace tamsel::observe
