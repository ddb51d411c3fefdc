#include "main/binding/find_text.h"

#include <gtest/gtest.h>

#include "tests/binding/binding_scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::binding {
namespace {

using sim::NodeSpec;
using namespace tamsel::testing;

sim::Scene findScene() {
  sim::AppSpec app(kLedger, "Ledger");
  app.window(
      node("AXWindow", "win")
          .title("Checkout")
          .at(0, 0, 500, 500)
          .number(1)
          .child(node("AXButton", "pay").title("Pay now"))
          .child(node("AXStaticText", "hint").value("You can pay later"))
          .child(node("AXStaticText", "both").title("Pay").attr("AXDescription", "Pay here"))
          .child(node("AXTextField", "search").value("Pay").child(node("AXStaticText", "inner").value("Pay")))
          .child(node("AXTextField", "pw")
                     .sub("AXSecureTextField")
                     .value("Pay123")
                     .child(node("AXStaticText", "pwLabel").value("Pay code")))
          .child(node("AXStaticText", "lower").value("pay in full"))
          .child(node("AXStaticText", "number").value(7)));
  app.focused("search");
  sim::Scene scene;
  scene.app(app);
  return scene;
}

class FindTextTest : public SimTest {
 protected:
  void SetUp() override { load(findScene()); }
};

TEST_F(FindTextTest, CountsElementsShowingTheText) {
  // "Pay now", "Pay" (title and description count once), the label inside
  // the password field; not the focused field, its child, the password value,
  // or the lower-case "pay".
  EXPECT_EQ(findText(kLedger, "Pay"), (Json{{"count", 3}}));
  // Matching is case-sensitive: here "You can pay later" and "pay in full" count, and the
  // capitalised texts do not.
  EXPECT_EQ(findText(kLedger, "pay"), (Json{{"count", 2}}));
  EXPECT_EQ(findText(kLedger, "7"), (Json{{"count", 0}}));  // values are compared only as strings
  EXPECT_EQ(findText(kLedger, "Checkout"), (Json{{"count", 1}}));
}

TEST_F(FindTextTest, FocusMovedToAButtonCountsTheFieldAndTheButton) {
  desktop().apply(sim::focus("pay"));
  EXPECT_EQ(findText(kLedger, "Pay"), (Json{{"count", 5}}));
}

// A focused page or paragraph is content, not a field being typed into.
TEST_F(FindTextTest, AFocusedDocumentOrParagraphIsSearched) {
  sim::Scene scene = findScene();
  scene.apps[0].root.children[0].child(
      node("AXWebArea", "page")
          .title("Shop")
          .child(node("AXButton", "submit").title("Submit order"))
          .child(node("AXStaticText", "para").value("Typed words here")));
  for (const char* focused : {"page", "para"}) {
    scene.apps[0].focused(focused);
    load(scene);
    EXPECT_EQ(findText(kLedger, "Submit"), (Json{{"count", 1}})) << focused;
    EXPECT_EQ(findText(kLedger, "Typed words"), (Json{{"count", 1}})) << focused;
    // The search field is no longer focused: its text and its child count.
    EXPECT_EQ(findText(kLedger, "Pay"), (Json{{"count", 5}})) << focused;
  }
}

TEST_F(FindTextTest, EmptyTextDoesNotTouchTheApplication) {
  // Every string contains the empty string, so a count of 0 has to come from a special case and
  // not from matching.
  EXPECT_EQ(findText(kLedger, ""), (Json{{"count", 0}}));
  EXPECT_TRUE(desktop().writes().empty());
  EXPECT_TRUE(desktop().timeouts().empty());
}

TEST_F(FindTextTest, VisitsAtMost8000ElementsBreadthFirst) {
  sim::Scene scene = findScene();
  NodeSpec& win = scene.apps[0].root.children[0];
  win.children.clear();
  NodeSpec crowd("AXGroup");
  for (int i = 0; i < 9000; ++i) crowd.child(NodeSpec("AXStaticText").value("x"));
  win.child(std::move(crowd));
  load(scene);
  // The window and the group are taken first, then 7998 of the texts.
  EXPECT_EQ(findText(kLedger, "x"), (Json{{"count", 7998}}));
}

TEST_F(FindTextTest, ChildrenBelowDepth39AreNotRead) {
  sim::Scene scene = findScene();
  NodeSpec chain = NodeSpec("AXStaticText").value("deep");  // at depth 41
  for (int depth = 40; depth >= 1; --depth) {
    chain = NodeSpec("AXGroup").title(depth == 40 ? "deep" : "").child(std::move(chain));
  }
  scene.apps[0].root.children[0].child(std::move(chain));
  load(scene);
  // With the window at depth 0, the group at depth 40 is still counted because its parent at depth
  // 39 has its children read. The text at depth 41 is not reached. A limit one level deeper would
  // give 2, one level shallower 0.
  EXPECT_EQ(findText(kLedger, "deep"), (Json{{"count", 1}}));
}

}  // namespace
}  // namespace tamsel::binding
