/*
 * Checks the second half of the token's life: a request that carries a token is compared with what
 * was bound before the action may go ahead. Each test binds an element, optionally changes the
 * desktop or the request, and then validates by element, by point or by focus. Validation uses the
 * token up whether it passes or fails, while raising the bound window only looks it up. Failures
 * are told apart by code: changed when the target differs, unverifiable when it cannot be
 * established.
 */
#include "main/binding/target_validation.h"

#include <gtest/gtest.h>

#include <functional>

#include "main/binding/target_resolution.h"
#include "main/binding/tokens.h"
#include "main/frame/failure.h"
#include "tests/binding/binding_scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::binding {
namespace {

using platform::AXStatus;
using platform::Element;
using platform::Point;
using sim::NodeSpec;
using namespace tamsel::testing;

/// What a validation ended with: "" for success, else the failure code.
std::string outcome(const std::function<void()>& check) {
  try {
    check();
    return "";
  } catch (const Failure& f) {
    // Each failure caught here must carry its code alone, so every test that goes through this
    // helper also checks that no message or extra data is sent.
    EXPECT_EQ(f.message, "") << f.code;
    EXPECT_EQ(f.extra, Json::object()) << f.code;
    return f.code;
  }
}

class TargetValidationTest : public SimTest {
 protected:
  void SetUp() override { load(bindingScene()); }

  /// Binds `name` and answers the request an acting command would carry.
  Json bound(const char* name, bool withContext = false) {
    // The request keeps only the token and the window id. Whether context was included is not
    // passed on, so validation can learn it only from what was stored with the token.
    Json reply = bindTarget(element(name), kLedger, std::nullopt, withContext);
    return Json{{"cmd", "press"}, {"targetToken", reply["targetToken"]}, {"windowId", reply["windowId"]}};
  }
  std::string validate(const Json& request, std::optional<Element> e) {
    // The last two arguments say what the action is aimed at: an element here, a point in
    // validateAt, and neither in validateFocused, which leaves the focused element.
    return outcome([&] { validateTarget(request, kLedger, e, std::nullopt); });
  }
  std::string validateAt(const Json& request, Point p) {
    return outcome([&] { validateTarget(request, kLedger, std::nullopt, p); });
  }
  std::string validateFocused(const Json& request) {
    return outcome([&] { validateTarget(request, kLedger, std::nullopt, std::nullopt); });
  }
  // The token must be gone from all four containers; an entry left in one of them would outlive
  // its binding or upset the eviction order.
  static void expectUsedUp(const Json& request) {
    const std::string token = request["targetToken"];
    const auto& t = bindingTables();
    EXPECT_FALSE(t.targetBindings.count(token));
    EXPECT_FALSE(t.targetBindingIssued.count(token));
    EXPECT_FALSE(t.boundTargets.count(token));
    EXPECT_EQ(std::count(t.targetBindingOrder.begin(), t.targetBindingOrder.end(), token), 0);
  }
};

TEST_F(TargetValidationTest, RequestWithoutTokenIsNotChecked) {
  // A live binding is kept alongside, to show that requests without a usable token neither consume
  // it nor get compared with it.
  Json live = bound("send");
  // A token that is missing, a number or null counts as no token, and then even a malformed window
  // id is ignored.
  for (const Json& request : {Json{{"cmd", "press"}, {"windowId", "junk"}}, Json{{"targetToken", 7}},
                              Json{{"targetToken", nullptr}, {"windowId", 999}}}) {
    EXPECT_EQ(validate(request, element("cancel")), "") << request;
    EXPECT_EQ(outcome([&] { raiseBoundWindow(request); }), "") << request;
  }
  EXPECT_EQ(bindingTables().boundTargets.size(), 1u);
  EXPECT_TRUE(desktop().actions().empty());
  // The earlier calls must not have used up this token.
  EXPECT_EQ(validate(live, element("send")), "");
}

TEST_F(TargetValidationTest, BoundElementPassesOnce) {
  Json request = bound("send");
  EXPECT_EQ(validate(request, element("send")), "");
  expectUsedUp(request);
  // Nothing has changed on the desktop, so the second attempt fails purely because the first one
  // consumed the token.
  EXPECT_EQ(validate(request, element("send")), "TARGET_CHANGED");
}

TEST_F(TargetValidationTest, BoundPointAndFocusPass) {
  Json at = target(kLedger, Point{25, 50}, std::nullopt, false);
  EXPECT_EQ(validateAt(Json{{"targetToken", at["targetToken"]}, {"windowId", at["windowId"]}}, Point{25, 50}),
            "");
  Json focused = target(kLedger, std::nullopt, std::nullopt, true);
  // The window id is compared as a number, so 11.0 matches 11, while the text "11" is refused in
  // the table below. This binding includes context, which is captured again and must still match.
  EXPECT_EQ(validateFocused(Json{{"targetToken", focused["targetToken"]}, {"windowId", 11.0}}), "");
}

TEST_F(TargetValidationTest, EveryFailureUsesUpTheToken) {
  struct Case {
    const char* what;
    const char* boundName;
    bool withContext;
    std::function<void(sim::Desktop&, Json&)> change;
    const char* actOn;  // null: the focused element
    const char* code;
  };
  auto nothing = [](sim::Desktop&, Json&) {};
  // Rows that end in TARGET_CHANGED have a wrong window id, a dead token, or facts that were read
  // and differ. Rows that end in TARGET_UNVERIFIABLE have facts that cannot be read, digested or
  // captured completely. The expired row advances 121 seconds, one past the limit.
  const Case cases[] = {
      {"no window id", "send", false, [](sim::Desktop&, Json& r) { r.erase("windowId"); }, "send",
       "TARGET_CHANGED"},
      {"window id as text", "send", false, [](sim::Desktop&, Json& r) { r["windowId"] = "11"; }, "send",
       "TARGET_CHANGED"},
      {"other window id", "send", false, [](sim::Desktop&, Json& r) { r["windowId"] = 12; }, "send",
       "TARGET_CHANGED"},
      {"other element", "send", false, nothing, "cancel", "TARGET_CHANGED"},
      {"other window's element", "send", false, nothing, "coupon", "TARGET_CHANGED"},
      {"expired", "send", false, [](sim::Desktop& d, Json&) { d.advance(121); }, "send", "TARGET_CHANGED"},
      {"title changed", "send", false,
       [](sim::Desktop& d, Json&) { d.setAttribute("send", "AXTitle", std::string("Pay")); }, "send",
       "TARGET_CHANGED"},
      {"element gone", "send", false, [](sim::Desktop& d, Json&) { d.apply(sim::removeNode("send")); },
       "send", "TARGET_UNVERIFIABLE"},
      {"value unreadable", "name", false,
       [](sim::Desktop& d, Json&) { d.apply(sim::setError("name", "AXValue", AXStatus::CannotComplete)); },
       "name", "TARGET_UNVERIFIABLE"},
      {"facts undigestable", "name", false,
       [](sim::Desktop& d, Json&) { d.setAttribute("name", "AXHelp", std::string("\xff")); }, "name",
       "TARGET_UNVERIFIABLE"},
      {"nothing focused", "name", false, [](sim::Desktop& d, Json&) { d.apply(sim::removeNode("name")); },
       nullptr, "TARGET_UNVERIFIABLE"},
      {"focus moved", "name", false, [](sim::Desktop& d, Json&) { d.apply(sim::focus("notes")); }, nullptr,
       "TARGET_CHANGED"},
      {"form gained a field", "name", true,
       [](sim::Desktop& d, Json&) { d.apply(sim::addNodes("form", {NodeSpec("AXTextField").value("")})); },
       "name", "TARGET_CHANGED"},
      {"other field edited", "name", true,
       [](sim::Desktop& d, Json&) { d.setAttribute("notes", "AXValue", std::string("edited")); }, "name",
       "TARGET_CHANGED"},
      {"context now too large", "name", true,
       [](sim::Desktop& d, Json&) { d.apply(sim::addNodes("form", texts("more", 2000))); }, "name",
       "TARGET_UNVERIFIABLE"},
      {"context unreadable", "name", true,
       [](sim::Desktop& d, Json&) { d.apply(sim::setError("note", "AXChildren", AXStatus::CannotComplete)); },
       "name", "TARGET_UNVERIFIABLE"},
  };
  for (const auto& c : cases) {
    // A fresh scene for each row keeps one row's removed nodes and injected errors from deciding
    // the next.
    load(bindingScene());
    Json request = bound(c.boundName, c.withContext);
    c.change(desktop(), request);
    EXPECT_EQ(c.actOn ? validate(request, element(c.actOn)) : validateFocused(request), c.code) << c.what;
    expectUsedUp(request);
    // Even with the original request and target, the token is gone.
    Json again = request;
    // Some rows erased or altered the window id. Putting the right one back leaves the spent token
    // as the reason for the second failure.
    again["windowId"] = kInvoiceWindow;
    EXPECT_EQ(validate(again, element(c.boundName)), "TARGET_CHANGED") << c.what;
  }
}

TEST_F(TargetValidationTest, PointThatMissesTheBoundElement) {
  Json request = bound("send");
  // Another element under the point is a change, while a point with nothing under it leaves
  // nothing to compare.
  EXPECT_EQ(validateAt(request, Point{110, 50}), "TARGET_CHANGED");  // over Cancel
  // The first failure consumed the old token, so the second check needs a new binding.
  request = bound("send");
  EXPECT_EQ(validateAt(request, Point{1300, 900}), "TARGET_UNVERIFIABLE");
  expectUsedUp(request);
}

TEST_F(TargetValidationTest, EvictedTokenFails) {
  Json first = bound("send");
  // With the first one this makes 129 tokens, one over the limit of 128, so the oldest is evicted.
  for (int i = 0; i < 128; ++i) bound("cancel");
  EXPECT_EQ(validate(first, element("send")), "TARGET_CHANGED");
}

TEST_F(TargetValidationTest, AtTheAgeLimitStillPasses) {
  Json request = bound("send");
  // The limit is inclusive: 120 seconds passes, and the table above shows 121 failing.
  advance(120);
  EXPECT_EQ(validate(request, element("send")), "");
}

TEST_F(TargetValidationTest, UnboundPasswordFieldIsUnverifiable) {
  // A password's value is never read, so a bound request on it cannot be checked.
  Json request = bound("password");
  EXPECT_EQ(validate(request, element("password")), "TARGET_UNVERIFIABLE");
  expectUsedUp(request);
}

TEST_F(TargetValidationTest, RaiseBoundWindow) {
  Json request = bound("send");
  EXPECT_EQ(outcome([&] { raiseBoundWindow(request); }), "");
  // A fatal check, because the lines below index the first action.
  ASSERT_EQ(desktop().actions().size(), 1u);
  EXPECT_EQ(desktop().actions()[0].nodeName, "invoice");
  EXPECT_EQ(desktop().actions()[0].name, "AXRaise");
  // Raising only looks the token up: it is still good for the action.
  EXPECT_EQ(validate(request, element("send")), "");
}

TEST_F(TargetValidationTest, RaiseBoundWindowFailures) {
  Json request = bound("send");
  // The copy keeps the valid token, so only the window id can cause the failure.
  Json wrongWindow = request;
  wrongWindow["windowId"] = kWebWindow;
  EXPECT_EQ(outcome([&] { raiseBoundWindow(wrongWindow); }), "TARGET_CHANGED");
  EXPECT_EQ(outcome([&] {
              raiseBoundWindow(Json{{"targetToken", "unknown"}, {"windowId", 11}});
            }),
            "TARGET_CHANGED");

  sim::Scene scene = bindingScene();
  // This child is the invoice window, the one that gets raised for the bound button.
  scene.apps[0].root.children[1].actionError("AXRaise", AXStatus::CannotComplete);
  load(scene);
  // The binding is made again because the scene was reloaded. The refused raise is reported as
  // unverifiable, since the target itself has not changed.
  Json refused = bound("send");
  EXPECT_EQ(outcome([&] { raiseBoundWindow(refused); }), "TARGET_UNVERIFIABLE");
}

}  // namespace
}  // namespace tamsel::binding
