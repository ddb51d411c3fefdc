// The binding commands as the command table runs them.

#include <gtest/gtest.h>

#include "main/binding/context_capture.h"
#include "main/binding/tokens.h"
#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/observe/snapshot.h"
#include "tests/binding/binding_scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::binding {
namespace {

using namespace tamsel::testing;

// SetUp runs before every test, so each starts from a newly loaded scene with the Ledger's name
// field focused. Expected bindings are written as scene names, and id() turns them into the
// identity text that replies carry.
class BindingCommandsTest : public SimTest {
 protected:
  void SetUp() override { load(bindingScene()); }
  std::string id(const char* name) { return identityText(element(name)); }
};

TEST_F(BindingCommandsTest, TargetReadsAPointOnlyFromTwoNumbers) {
  struct Case {
    Json request;
    const char* bound;
  };
  // The point (25, 50.5) lies inside the send button's frame (x 10 to 90, y 40 to 70) and also
  // inside its label's frame, yet the button is what gets bound. A missing or string coordinate
  // makes the request fall back to focus.
  const Case cases[] = {
      {{{"cmd", "target"}, {"pid", kLedger}, {"x", 25}, {"y", 50.5}}, "send"},
      {{{"cmd", "target"}, {"pid", kLedger}, {"x", 25}}, "name"},  // no point: the focused element
      {{{"cmd", "target"}, {"pid", kLedger}, {"x", 25}, {"y", "50"}}, "name"},
  };
  for (const auto& c : cases) EXPECT_EQ(dispatch(c.request)["targetIdentity"], id(c.bound)) << c.request;

  Json withContext = dispatch({{"cmd", "target"}, {"pid", kLedger}, {"includeContext", true}});
  EXPECT_TRUE(withContext.contains("confirmationFields"));
  // The focused name field lives in window 11, so asking for window 12 has to throw instead of
  // binding across windows.
  EXPECT_THROW(dispatch({{"cmd", "target"}, {"pid", kLedger}, {"windowId", kWebWindow}}), Failure);
}

TEST_F(BindingCommandsTest, ElementTargetResolvesTheLatestObservation) {
  auto snapshot = observe::beginSnapshot(kLedger);
  // The request's element number is an index into this list: 0 is send, 1 is tool.
  snapshot->elements = {element("send"), element("tool")};
  observe::storeSnapshot(snapshot);
  const int64_t observation = snapshot->generation;

  Json reply =
      dispatch({{"cmd", "elementTarget"}, {"pid", kLedger}, {"element", 0}, {"observationId", observation}});
  EXPECT_EQ(reply["targetIdentity"], id("send"));
  // The palette window holding tool has no window number in the scene, and the reply reports that
  // as a reason, not as a Failure.
  EXPECT_EQ(dispatch({{"cmd", "elementTarget"}, {"pid", kLedger}, {"element", 1}})["bindingUnavailable"],
            "TARGET_UNVERIFIABLE");
  try {
    dispatch({{"cmd", "elementTarget"}, {"pid", kLedger}, {"element", 0}, {"windowId", kWebWindow}});
    ADD_FAILURE() << "bound in the wrong window";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, "TARGET_CHANGED");
  }
  try {
    // With no index given, the command must not quietly fall back to element 0.
    dispatch({{"cmd", "elementTarget"}, {"pid", kLedger}});
    ADD_FAILURE() << "element -1 resolved";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, "ELEMENT_UNKNOWN");
  }
}

TEST_F(BindingCommandsTest, FindAndSettle) {
  // The two matches are the button's title and the value of the static text inside it.
  EXPECT_EQ(dispatch({{"cmd", "find"}, {"pid", kLedger}, {"text", "Send"}}), (Json{{"count", 2}}));
  // An absent text matches nothing, not everything.
  EXPECT_EQ(dispatch({{"cmd", "find"}, {"pid", kLedger}}), (Json{{"count", 0}}));
  EXPECT_EQ(dispatch({{"cmd", "settle"}, {"pid", kLedger}, {"budgetMs", 0}})["settled"], false);
  EXPECT_EQ(dispatch({{"cmd", "settle"}, {"pid", kLedger}, {"windowId", kWebWindow}})["settled"], true);
  try {
    dispatch({{"cmd", "settle"}, {"pid", kLedger}, {"windowId", 404}});
    ADD_FAILURE() << "settled a missing window";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, "WINDOW_NOT_FOUND");
    EXPECT_EQ(f.message, "404");
  }
}

}  // namespace
}  // namespace tamsel::binding
