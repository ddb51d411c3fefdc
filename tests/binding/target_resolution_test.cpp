/*
 * Checks how a screen point, or the focused element when no point is given, becomes a bound
 * target. A hit is promoted to an actionable element, matched to a window, and recorded in the
 * binding tables under a fresh token that the reply carries. The tests compare replies with those
 * tables, because a reply without a token must leave no entry behind. The last tests cover which
 * application owns a point, including the window-list fallback.
 */
#include "main/binding/target_resolution.h"

#include <gtest/gtest.h>

#include "main/binding/context_capture.h"
#include "main/binding/tokens.h"
#include "main/frame/failure.h"
#include "tests/binding/binding_scene.h"
#include "tests/binding/token_format.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::binding {
namespace {

using platform::Point;
using namespace tamsel::testing;

class TargetResolutionTest : public SimTest {
 protected:
  void SetUp() override { load(bindingScene()); }
  std::string id(const char* name) { return identityText(element(name)); }

  // Turns the exception into a value so that a table of cases can cover both outcomes. An empty
  // result means the point was accepted; exceptions other than Failure still escape and fail the
  // test.
  static std::optional<Failure> pointCheck(platform::Pid pid, Point p) {
    try {
      requireOwnPoint(pid, p);
      return std::nullopt;
    } catch (const Failure& f) {
      return f;
    }
  }
};

TEST_F(TargetResolutionTest, ActionablePromotesSmallContentInsideControls) {
  struct Case {
    const char* hit;
    const char* expected;
  };
  // A label inside a button resolves to the button, while the label of the note stays itself.
  // Elements that are hit directly are returned unchanged.
  for (auto c : {Case{"sendLabel", "send"}, Case{"noteLabel", "noteLabel"}, Case{"note", "note"},
                 Case{"name", "name"}, Case{"send", "send"}}) {
    EXPECT_EQ(actionable(element(c.hit)), element(c.expected)) << c.hit;
  }
}

TEST_F(TargetResolutionTest, ActionableClimbsAtMostFourSteps) {
  sim::Scene scene = bindingScene();
  sim::NodeSpec inner = node("AXImage", "icon").at(500, 60, 4, 4);
  // Each pass wraps the previous node, so the icon ends up inside four nested groups and the
  // button sits one level further out. Reaching the button takes five steps, one more than
  // allowed, so the icon itself comes back and not the last group reached.
  for (int i = 0; i < 4; ++i) inner = sim::NodeSpec("AXGroup").at(500, 60, 10, 10).child(std::move(inner));
  // The second child of the first application's root is the invoice window.
  scene.apps[0].root.children[1].child(node("AXButton", "far").at(500, 60, 20, 20).child(std::move(inner)));
  load(scene);
  EXPECT_EQ(actionable(element("icon")), element("icon"));
}

TEST_F(TargetResolutionTest, BindsTheElementAtAPoint) {
  struct Case {
    Point point;
    const char* bound;
  };
  for (auto c : {Case{{25, 50}, "send"}, Case{{215, 50}, "noteLabel"}, Case{{90, 115}, "name"}}) {
    // No window is requested here, so the window id in the reply is derived from the element found
    // at the point.
    Json reply = target(kLedger, c.point, std::nullopt, false);
    EXPECT_EQ(reply["targetIdentity"], id(c.bound)) << c.bound;
    EXPECT_EQ(reply["windowId"], kInvoiceWindow);
    EXPECT_TRUE(bindingTables().boundTargets.count(reply["targetToken"].get<std::string>()));
  }
}

TEST_F(TargetResolutionTest, BindingReply) {
  Json reply = target(kLedger, Point{25, 50}, kInvoiceWindow, false);
  const std::string token = reply["targetToken"];
  EXPECT_TRUE(isUpperCaseUuid(token)) << token;
  const auto& t = bindingTables();
  // Comparing the whole object also proves that no context fields or confirmation text appear when
  // context is not asked for.
  EXPECT_EQ(reply, (Json{{"pid", kLedger},
                         {"owner", "Ledger"},
                         {"windowId", kInvoiceWindow},
                         {"targetIdentity", id("send")},
                         {"targetToken", token},
                         {"targetDigest", t.targetBindings.at(token)},
                         {"element", describeTarget(element("send"))}}));
  // The stored digest is the one bindingFacts gives for the same element, process and window. The
  // null last argument matches a binding made without context; validation can only succeed later
  // if both sides digest the same facts.
  EXPECT_EQ(t.targetBindings.at(token), *bindingFacts(element("send"), kLedger, kInvoiceWindow, nullptr));
  const BoundTarget& bound = t.boundTargets.at(token);
  EXPECT_EQ(bound.element, element("send"));
  EXPECT_EQ(bound.window, element("invoice"));
  EXPECT_EQ(bound.windowId, kInvoiceWindow);
  EXPECT_FALSE(bound.includeContext);
}

TEST_F(TargetResolutionTest, PointOverAnotherApplicationNamesItsOwner) {
  // When another application owns the point, the reply stops at its pid and name: no element is
  // described and no token is issued. A point over nothing gives pid 0 and an empty owner.
  EXPECT_EQ(target(kLedger, Point{720, 50}, std::nullopt, false), (Json{{"pid", kMail}, {"owner", "Mail"}}));
  EXPECT_EQ(target(kLedger, Point{1300, 900}, std::nullopt, false), (Json{{"pid", 0}, {"owner", ""}}));
  EXPECT_TRUE(bindingTables().targetBindings.empty());
}

TEST_F(TargetResolutionTest, MenuBarCountsAsTheApplications) {
  Json reply = target(kLedger, Point{20, 10}, std::nullopt, false);
  EXPECT_EQ(reply["pid"], kLedger);
  EXPECT_EQ(reply["element"]["role"], "AXMenuBarItem");
  // A menu-bar item lies in no window, so it cannot be bound.
  EXPECT_EQ(reply["bindingUnavailable"], "TARGET_UNVERIFIABLE");
  EXPECT_FALSE(reply.contains("targetToken"));
}

TEST_F(TargetResolutionTest, WithoutAPointBindsTheFocusedElement) {
  EXPECT_EQ(target(kLedger, std::nullopt, std::nullopt, false)["targetIdentity"], id("name"));
  // Mail has no focused element, so the reply marks the element as unknown instead of failing.
  EXPECT_EQ(target(kMail, std::nullopt, std::nullopt, false),
            (Json{{"pid", kMail}, {"owner", "Mail"}, {"element", {{"unknown", true}}}}));
}

TEST_F(TargetResolutionTest, UnboundReplies) {
  // The palette window has no number and matches no window-list entry.
  Json reply = bindTarget(element("tool"), kLedger, std::nullopt, true);
  EXPECT_EQ(reply, (Json{{"pid", kLedger},
                         {"owner", "Ledger"},
                         {"element", describeTarget(element("tool"))},
                         {"bindingUnavailable", "TARGET_UNVERIFIABLE"}}));
  // Facts that cannot be digested are unverifiable too, and carry the page origin.
  desktop().setAttribute("coupon", "AXTitle", std::string("\xc3("));
  Json web = bindTarget(element("coupon"), kLedger, std::nullopt, false);
  EXPECT_EQ(web["bindingUnavailable"], "TARGET_UNVERIFIABLE");
  EXPECT_EQ(web["url"], "https://shop.example:8443");
  // Neither attempt may leave a token behind, as the caller was never given one to use or give up.
  EXPECT_TRUE(bindingTables().targetBindings.empty());
  EXPECT_TRUE(bindingTables().boundTargets.empty());
}

TEST_F(TargetResolutionTest, RequestedWindowMustBeTheElementsWindow) {
  try {
    // A window that does not match is a hard failure, unlike an unverifiable target, which still
    // gets a descriptive reply. It is thrown before anything is stored, as the empty table below
    // shows.
    bindTarget(element("name"), kLedger, kWebWindow, false);
    FAIL() << "bound in the wrong window";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, "TARGET_CHANGED");
    EXPECT_EQ(f.message, "");
    EXPECT_EQ(f.extra, Json::object());
  }
  EXPECT_TRUE(bindingTables().targetBindings.empty());
}

TEST_F(TargetResolutionTest, BindingWithContext) {
  Json reply = bindTarget(element("name"), kLedger, std::nullopt, true);
  // A second, independent capture of the same window gives the expected fields, so the test does
  // not repeat the scene's contents.
  ContextAccumulator acc = captureContext(element("invoice"), kLedger, element("name"));
  EXPECT_EQ(reply["contextEditableCount"], 2);
  EXPECT_EQ(reply["contextScope"], "window");
  EXPECT_EQ(reply["contextComplete"], true);
  EXPECT_EQ(reply["contextTruncated"], false);
  EXPECT_EQ(reply["confirmationFields"], acc.fields);
  EXPECT_EQ(reply["element"]["confirmationText"], "Ada");
  EXPECT_EQ(reply["element"]["confirmationTextComplete"], true);
  EXPECT_EQ(reply["element"]["confirmationTextTruncated"], false);
  // This must come before the second binding: with one entry, begin() is the binding just made,
  // but with two it could be either.
  EXPECT_TRUE(bindingTables().boundTargets.begin()->second.includeContext);

  Json web = bindTarget(element("coupon"), kLedger, std::nullopt, true);
  // For an element in a web page the context is limited to the web area, not the whole window.
  EXPECT_EQ(web["contextScope"], "webArea");
  EXPECT_EQ(web["url"], "https://shop.example:8443");
}

TEST_F(TargetResolutionTest, ConfirmationTextIsCutAt64KiB) {
  desktop().setAttribute("notes", "AXValue", std::string(100000, 'n'));
  Json reply = bindTarget(element("notes"), kLedger, std::nullopt, true);
  // 65536 of the 100000 characters are kept. Cutting the element's own text also marks the context
  // as truncated, so a reader cannot take the reply as complete.
  EXPECT_EQ(reply["element"]["confirmationText"], std::string(65536, 'n'));
  EXPECT_EQ(reply["element"]["confirmationTextComplete"], false);
  EXPECT_EQ(reply["element"]["confirmationTextTruncated"], true);
  EXPECT_EQ(reply["contextTruncated"], true);
}

TEST_F(TargetResolutionTest, PasswordTextNeverEntersAReply) {
  for (bool withContext : {false, true}) {
    Json reply = bindTarget(element("password"), kLedger, std::nullopt, withContext);
    // A password field can still be bound; only its text is withheld. Searching the dumped reply
    // catches the text under whatever key it might appear.
    EXPECT_TRUE(reply.contains("targetToken"));
    EXPECT_FALSE(reply["element"].contains("confirmationText"));
    EXPECT_EQ(reply.dump().find("hunter2"), std::string::npos) << reply.dump();
  }
}

TEST_F(TargetResolutionTest, BoundTargetsFollowTheLiveTokens) {
  // The limit is 128 live tokens, so the first two of these 130 are evicted.
  for (int i = 0; i < 130; ++i) bindTarget(element("send"), kLedger, std::nullopt, false);
  const auto& t = bindingTables();
  EXPECT_EQ(t.targetBindingOrder.size(), 128u);
  EXPECT_EQ(t.boundTargets.size(), 128u);
  // Equal sizes together with this subset check mean that both tables hold the same tokens, so
  // eviction also drops the stored element.
  for (const auto& [token, bound] : t.boundTargets) EXPECT_TRUE(t.targetBindings.count(token));
}

TEST_F(TargetResolutionTest, RequireOwnPoint) {
  struct Case {
    platform::Pid pid;
    Point point;
    const char* message;  // null: the point is the app's
    const char* owner;
  };
  const Case cases[] = {
      {kLedger, {25, 50}, nullptr, nullptr},
      {kMail, {720, 50}, nullptr, nullptr},
      {kLedger, {720, 50}, "the point is over Mail", "Mail"},
      {kLedger, {1300, 900}, "nothing at the point", ""},
  };
  for (const auto& c : cases) {
    std::optional<Failure> f = pointCheck(c.pid, c.point);
    if (!c.message) {
      EXPECT_FALSE(f.has_value()) << c.point.x;
      // The remaining checks read the failure, which an accepted point does not have.
      continue;
    }
    ASSERT_TRUE(f.has_value()) << c.point.x;
    EXPECT_EQ(f->code, "POINT_OUTSIDE_APP");
    EXPECT_EQ(f->message, c.message);
    EXPECT_EQ(f->extra, (Json{{"owner", c.owner}}));
  }
}

TEST_F(TargetResolutionTest, RequireOwnPointFallsBackToTheWindowList) {
  // A hung application answers no hit test; its on-screen window still owns the point.
  desktop().setHung(kLedger, true);
  EXPECT_FALSE(pointCheck(kLedger, Point{25, 50}).has_value());
  // The fallback has to name the true owner as well, otherwise a hung window would let another
  // application's request through.
  EXPECT_EQ(pointCheck(kMail, Point{25, 50})->message, "the point is over Ledger");
}

TEST_F(TargetResolutionTest, WindowOwnerAtSkipsInvisibleAndNonOrdinaryWindows) {
  sim::Scene scene = bindingScene();
  auto extra = [](std::optional<int64_t> layer, std::optional<double> alpha,
                  std::optional<platform::Pid> owner, std::optional<std::string> name) {
    sim::ExtraWindow w;
    w.info.number = 90;
    w.info.layer = layer;
    w.info.alpha = alpha;
    w.info.ownerPid = owner;
    w.info.ownerName = name;
    // All the extra windows share these bounds, x 1250 to 1350 and y 500 to 600, so each contains
    // the probed point (1300, 550) and only the other properties decide.
    w.info.bounds = platform::Rect{{1250, 500}, {100, 100}};
    w.info.onScreen = true;
    return w;
  };
  // The first three are passed over for their layer, their zero alpha and their missing owner pid.
  // The fourth qualifies, and its missing name is replaced by text built from the pid.
  scene.frontWindows = {extra(25, 1.0, 300, "Panel"), extra(0, 0.0, 301, "Ghost"),
                        extra(0, 1.0, std::nullopt, "Nobody"), extra(0, 1.0, 302, std::nullopt)};
  load(scene);
  std::optional<WindowOwner> owner = windowOwnerAt(Point{1300, 550});
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->pid, 302);
  EXPECT_EQ(owner->name, "pid 302");
}

}  // namespace
}  // namespace tamsel::binding
