/*
 * Checks how open menus and modal dialogs of an application are found, and how a menu is closed.
 * Each test builds a scene whose menus hang off the application, its menu bar, a pop-up button or
 * another menu, then moves the focus or alters nodes and asks again. Expected lists are compared
 * with their order, so that order is part of what the tests hold fixed.
 */
#include "main/observe/menus_dialogs.h"

#include <gtest/gtest.h>

#include "main/ax/primitives.h"
#include "tests/observe/observe_kit.h"

namespace tamsel::observe {
namespace {

using kit::kPid;
using platform::Element;
using platform::Value;
using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;
using Elements = std::vector<Element>;

// A closed menu is modelled as a node without a frame, so the open flag only decides whether a
// position and size are set.
NodeSpec menu(const std::string& name, bool open = true) {
  NodeSpec m = NodeSpec("AXMenu").named(name);
  if (open) m.at(100, 100, 150, 80);
  return m;
}

class MenusAndDialogs : public testing::SimTest {};

TEST_F(MenusAndDialogs, OpenMenusAreFoundOnceInTheirOrder) {
  // "ctx" hangs off the app and its item has keyboard focus; the menu bar's
  // "View" title is open, "File" is not.
  NodeSpec menuBar = NodeSpec("AXMenuBar")
                         .at(0, 0, 800, 24)
                         .child(NodeSpec("AXMenuBarItem").title("File").child(menu("fileMenu")))
                         .child(NodeSpec("AXMenuBarItem")
                                    .title("View")
                                    .attr("AXSelected", Value(true))
                                    .child(menu("viewMenu"))
                                    .child(NodeSpec("AXGroup").at(0, 0, 50, 50)));
  Scene scene;
  AppSpec app(kPid, "Editor");
  app.root.child(menu("ctx").child(NodeSpec("AXMenuItem").named("ctxItem")));
  app.root.child(menu("closed", false));
  app.window(kit::window());
  app.menuBar(std::move(menuBar));
  scene.app(std::move(app));
  load(scene);

  // fileMenu has a frame too, but its title is not selected, so it does not count as open. The
  // application's own menus come before the menu bar's.
  EXPECT_EQ(openMenus(kPid), (Elements{element("ctx"), element("viewMenu")}));
  desktop().focusNode(*desktop().find("ctxItem"));
  // The focused item now leads to ctx by a second path, and ctx must still be listed once.
  EXPECT_EQ(openMenus(kPid), (Elements{element("ctx"), element("viewMenu")}));
  // Giving the closed menu a frame opens it. It lands between the other two because it follows ctx
  // among the application's children.
  desktop().apply(sim::openMenu("closed", {{300, 300}, {100, 100}}));
  EXPECT_EQ(openMenus(kPid), (Elements{element("ctx"), element("closed"), element("viewMenu")}));
}

TEST_F(MenusAndDialogs, TheClimbFromAFocusedItemStopsAtTheFirstMenu) {
  NodeSpec outer = menu("outer").child(NodeSpec("AXMenuItem")
                                           .named("parentItem")
                                           .child(menu("inner").child(NodeSpec("AXMenuItem").named("item"))));
  Scene scene;
  scene.app(AppSpec(kPid, "Editor")
                .window(kit::window().child(std::move(outer)).child(kit::button("Plain").named("plain"))));
  load(scene);
  desktop().focusNode(*desktop().find("item"));
  // Both menus have frames, but the climb from the item meets inner first and goes no further.
  EXPECT_EQ(openMenus(kPid), (Elements{element("inner")}));
  desktop().focusNode(*desktop().find("plain"));
  // The plain button has no menu above it, and menus inside a window are not found without the
  // focus leading to them.
  EXPECT_EQ(openMenus(kPid), Elements{});
}

TEST_F(MenusAndDialogs, ModalDialogsExceptTheTargetWindow) {
  Scene scene;
  scene.app(
      AppSpec(kPid, "Editor")
          .window(kit::window().sub("AXDialog").attr("AXModal", Value(true)))
          .window(NodeSpec("AXWindow").named("doc").sub("AXDialog").attr("AXModal", Value(false)))
          .window(NodeSpec("AXWindow").named("unknown").sub("AXDialog"))
          .window(NodeSpec("AXWindow").named("system").sub("AXSystemDialog").attr("AXModal", Value(true)))
          .window(NodeSpec("AXWindow").named("plain").attr("AXModal", Value(true))));
  load(scene);
  Element app = ax::appElement(kPid);
  // To be listed, a window needs a dialog subrole and AXModal set to true. "doc" is not modal,
  // "unknown" does not say, and "plain" is modal without being a dialog. "window" qualifies and is
  // left out only while it is the target.
  EXPECT_EQ(modalDialogs(app, element("window")), (Elements{element("system")}));
  EXPECT_EQ(modalDialogs(app, std::nullopt), (Elements{element("window"), element("system")}));
}

TEST_F(MenusAndDialogs, OpenMenuNearPrefersTheElementsOwnMenu) {
  Scene scene;
  AppSpec app(kPid, "Editor");
  app.root.child(menu("appMenu"));
  app.window(kit::window()
                 .child(NodeSpec("AXPopUpButton").named("popup").child(menu("popupMenu")))
                 .child(NodeSpec("AXPopUpButton").named("closedPopup").child(menu("closedMenu", false))));
  scene.app(std::move(app));
  load(scene);
  EXPECT_EQ(openMenuNear(element("popup"), kPid), element("popupMenu"));
  // The button's own menu has no frame, so the search falls back to the menu open on the
  // application.
  EXPECT_EQ(openMenuNear(element("closedPopup"), kPid), element("appMenu"));
  desktop().apply(sim::removeNode("appMenu"));
  // popupMenu is still open at this point, but it belongs to the other button and is not offered
  // as a substitute.
  EXPECT_EQ(openMenuNear(element("closedPopup"), kPid), std::nullopt);
}

TEST_F(MenusAndDialogs, CloseMenuAnswersWhetherTheMenuIsGone) {
  Scene scene;
  AppSpec app(kPid, "Editor");
  app.root.child(menu("cancels").on("AXCancel", sim::after(0, {sim::closeMenu("")})));
  app.root.child(menu("refuses").actionError("AXCancel", platform::AXStatus::ActionUnsupported));
  app.root.child(menu("vanished"));
  app.window(kit::window());
  scene.app(std::move(app));
  load(scene);
  // The element must be taken before its node is removed, as the name can no longer be looked up
  // afterwards.
  Element vanished = element("vanished");
  desktop().apply(sim::removeNode("vanished"));
  EXPECT_TRUE(closeMenu(element("cancels")));
  // This menu answers AXCancel with an error and keeps its frame, so it is still open.
  EXPECT_FALSE(closeMenu(element("refuses")));
  // A menu whose node no longer exists counts as closed, even though nothing was cancelled.
  EXPECT_TRUE(closeMenu(vanished));
}

}  // namespace
}  // namespace tamsel::observe
