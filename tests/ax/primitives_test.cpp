#include "main/ax/primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "main/ax/deadline.h"
#include "main/frame/process_state.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::ax {
namespace {

using platform::Point;
using platform::Size;
using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- converting values already read ---

struct TextCase {
  const char* name;
  std::optional<Value> value;
  size_t limit;
  std::optional<std::string> text;
};

class TextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTest, Converts) { EXPECT_EQ(text(GetParam().value, GetParam().limit), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Values, TextTest,
    ::testing::Values(TextCase{"Nothing", std::nullopt, 160, std::nullopt},
                      TextCase{"Trimmed", Value("  Save \n"), 160, "Save"},
                      TextCase{"BlanksAndNewlines", Value(" \n \t\n "), 160, std::nullopt},
                      TextCase{"Empty", Value(""), 160, std::nullopt},
                      TextCase{"CutToLimit", Value(std::string(500, 'a')), 160, std::string(160, 'a')},
                      TextCase{"OtherLimit", Value("abcdef"), 4, "abcd"},
                      TextCase{"Fraction", Value(3.5), 160, "3.5"},
                      TextCase{"WholeDouble", Value(2.0), 160, "2"},
                      TextCase{"NumberNeverCut", Value(int64_t{1234567}), 3, "1234567"},
                      TextCase{"Negative", Value(-42), 160, "-42"}, TextCase{"True", Value(true), 160, "1"},
                      TextCase{"False", Value(false), 160, "0"},
                      TextCase{"Url", Value(platform::Url{"https://a.example"}), 160, std::nullopt},
                      TextCase{"Point", Value(Point{1, 2}), 160, std::nullopt},
                      TextCase{"Array", Value(Value::Array{Value("a")}), 160, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct FrameCase {
  const char* name;
  std::optional<Value> position;
  std::optional<Value> size;
  std::optional<Rect> rect;
};

class FrameOfTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameOfTest, Unboxes) { EXPECT_EQ(frameOf(GetParam().position, GetParam().size), GetParam().rect); }

INSTANTIATE_TEST_SUITE_P(
    Boxes, FrameOfTest,
    ::testing::Values(
        FrameCase{"Both", Value(Point{10, -20}), Value(Size{100, 50}), Rect{{10, -20}, {100, 50}}},
        FrameCase{"NoSize", Value(Point{10, 20}), std::nullopt, std::nullopt},
        FrameCase{"NoPosition", std::nullopt, Value(Size{1, 1}), std::nullopt},
        FrameCase{"PositionHoldsARect", Value(Rect{{1, 2}, {3, 4}}), Value(Size{1, 1}), std::nullopt},
        FrameCase{"SizeHoldsAPoint", Value(Point{1, 2}), Value(Point{3, 4}), std::nullopt},
        FrameCase{"NotABox", Value("10,20"), Value(Size{1, 1}), std::nullopt},
        FrameCase{"NaN", Value(Point{kNaN, 0}), Value(Size{1, 1}), std::nullopt},
        FrameCase{"Infinite", Value(Point{0, 0}), Value(Size{kInf, 1}), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RectJSONTest, RoundsHalvesAwayFromZeroWithAbsoluteSize) {
  EXPECT_EQ(rectJSON(Rect{{10.5, -0.5}, {99.5, 0.4}}), (Json{{"x", 11}, {"y", -1}, {"w", 100}, {"h", 0}}));
  EXPECT_EQ(rectJSON(Rect{{2.5, -2.5}, {-3.5, -0.6}}), (Json{{"x", 3}, {"y", -3}, {"w", 4}, {"h", 1}}));
  EXPECT_EQ(rectJSON(Rect{{1e300, -1e300}, {0, 0}})["x"].get<int64_t>(), static_cast<int64_t>(9.2e18));
}

TEST(ElementsOfTest, KeepsOnlyElements) {
  EXPECT_TRUE(elementsOf(std::nullopt).empty());
  EXPECT_TRUE(elementsOf(Value("AXButton")).empty());
  EXPECT_EQ(elementOf(Value(42)), std::nullopt);
}

// --- reading and writing elements ---

Scene formScene() {
  NodeSpec window = NodeSpec("AXWindow").named("win").title("Form").at(0, 0, 400, 300);
  window.child(NodeSpec("AXTextField").named("password").sub("AXSecureTextField").canSet("AXValue"))
      .child(NodeSpec("AXTextField").named("name").canSet("AXValue").value("Ada"))
      .child(NodeSpec("AXButton")
                 .named("ok")
                 .title("OK")
                 .action("AXPress")
                 .action("AXShowMenu")
                 .actionError("AXShowMenu", platform::AXStatus::CannotComplete))
      .child(NodeSpec("AXStaticText").named("positionOnly").attr("AXPosition", Point{5, 6}))
      .child(NodeSpec("AXStaticText").named("stuck").readError("AXRole", platform::AXStatus::CannotComplete))
      .child(NodeSpec("AXGroup")
                 .named("noChildren")
                 .readError("AXChildren", platform::AXStatus::AttributeUnsupported));
  return Scene().app(AppSpec(100, "Form").window(window)).app(AppSpec(200, "Other"));
}

class PrimitivesTest : public testing::SimTest {
 protected:
  PrimitivesTest() { load(formScene()); }

  std::vector<std::string> writesTo(Pid pid) {
    std::vector<std::string> names;
    for (const sim::Received& r : desktop().writes())
      if (r.pid == pid) names.push_back(r.name);
    return names;
  }
  std::vector<float> appTimeouts(Pid pid) {
    std::vector<float> seconds;
    for (const sim::TimeoutRecord& t : desktop().timeouts())
      if (t.pid == pid && t.application) seconds.push_back(t.seconds);
    return seconds;
  }
};

TEST_F(PrimitivesTest, StringReadsAndConvertsOneAttribute) {
  EXPECT_EQ(string(element("ok"), "AXTitle"), "OK");
  EXPECT_EQ(string(element("name"), "AXValue", 2), "Ad");
  EXPECT_EQ(string(element("ok"), "AXHelp"), std::nullopt);
  EXPECT_EQ(string(element("stuck"), "AXRole"), std::nullopt);
}

TEST_F(PrimitivesTest, FrameNeedsPositionAndSize) {
  EXPECT_EQ(frame(element("win")), (Rect{{0, 0}, {400, 300}}));
  EXPECT_EQ(frame(element("positionOnly")), std::nullopt);
  EXPECT_EQ(frame(element("ok")), std::nullopt);
}

TEST_F(PrimitivesTest, ActionsAndPerform) {
  EXPECT_EQ(actions(element("ok")), (std::vector<std::string>{"AXPress", "AXShowMenu"}));
  EXPECT_EQ(perform(element("ok"), "AXPress"), platform::AXStatus::Success);
  EXPECT_EQ(perform(element("ok"), "AXShowMenu"), platform::AXStatus::CannotComplete);
  platform::Element ok = element("ok");
  // A call that got no answer holds back the request's later changes; the next request sends them.
  EXPECT_EQ(perform(ok, "AXPress"), platform::AXStatus::CannotComplete);
  resetRequestReads();
  desktop().quit(100);
  EXPECT_TRUE(actions(ok).empty());
  EXPECT_EQ(perform(ok, "AXPress"), platform::AXStatus::InvalidUIElement);
}

TEST_F(PrimitivesTest, WriteAndSettable) {
  EXPECT_TRUE(settable(element("name"), "AXValue"));
  EXPECT_FALSE(settable(element("ok"), "AXValue"));
  EXPECT_EQ(write(element("name"), "AXValue", Value("Grace")), platform::AXStatus::Success);
  EXPECT_EQ(desktop().attribute("name", "AXValue"), Value("Grace"));
  platform::Element name = element("name");
  desktop().quit(100);
  EXPECT_FALSE(settable(name, "AXValue"));
  EXPECT_EQ(write(name, "AXValue", Value("x")), platform::AXStatus::InvalidUIElement);
}

TEST_F(PrimitivesTest, IsSecureLooksAtTheSubrole) {
  EXPECT_TRUE(isSecure(element("password")));
  EXPECT_FALSE(isSecure(element("name")));
}

TEST_F(PrimitivesTest, ChildCountIsZeroOnAnyError) {
  EXPECT_EQ(childCount(element("win")), 6);
  EXPECT_EQ(childCount(element("ok")), 0);
  EXPECT_EQ(childCount(element("noChildren")), 0);
}

TEST_F(PrimitivesTest, OwnedByComparesThePid) {
  EXPECT_TRUE(ownedBy(element("ok"), 100));
  EXPECT_FALSE(ownedBy(element("ok"), 200));
  platform::Element ok = element("ok");
  desktop().quit(100);
  EXPECT_FALSE(ownedBy(ok, 100));
}

TEST_F(PrimitivesTest, AliveIsFalseOnlyForAGoneElement) {
  EXPECT_TRUE(alive(element("ok")));
  EXPECT_TRUE(alive(element("stuck")));  // a time-out is no proof that it is gone
  platform::Element ok = element("ok");
  desktop().setHung(100, true);
  EXPECT_TRUE(alive(ok));
  desktop().setHung(100, false);
  desktop().quit(100);
  EXPECT_FALSE(alive(ok));
}

TEST_F(PrimitivesTest, AppElementAsksForTheFullTreeOncePerPid) {
  appElement(100);
  appElement(100);
  appElement(200);
  EXPECT_EQ(writesTo(100), (std::vector<std::string>{"AXManualAccessibility", "AXEnhancedUserInterface"}));
  EXPECT_EQ(writesTo(200), (std::vector<std::string>{"AXManualAccessibility", "AXEnhancedUserInterface"}));
  EXPECT_EQ(appTimeouts(100), (std::vector<float>{1.5f, 1.5f}));
  EXPECT_EQ(askedForTree(), (std::set<Pid>{100, 200}));
}

TEST_F(PrimitivesTest, AppElementKeepsItsTimeoutWhateverTheDeadline) {
  withDeadline(100, 10, [] { appElement(100); });
  EXPECT_EQ(appTimeouts(100), (std::vector<float>{1.5f}));
}

TEST_F(PrimitivesTest, ResetForgetsWhichAppsWereAsked) {
  appElement(100);
  resetProcessState();
  appElement(100);
  EXPECT_EQ(writesTo(100).size(), 4u);
}

TEST_F(PrimitivesTest, AppElementOfAMissingAppStillAnswers) {
  platform::Element missing = appElement(999);
  EXPECT_FALSE(missing.isNull());
  EXPECT_EQ(string(missing, "AXRole"), std::nullopt);
}

TEST_F(PrimitivesTest, SlicedCallsSetATimeoutAndUnslicedOnesDoNot) {
  platform::Element ok = element("ok");
  withDeadline(1000, 200, [&] {
    size_t before = desktop().timeouts().size();
    alive(ok);
    ownedBy(ok, 100);
    EXPECT_EQ(desktop().timeouts().size(), before);
    attr(ok, "AXTitle");
    actions(ok);
    settable(ok, "AXValue");
    childCount(ok);
    write(ok, "AXTitle", Value("x"));
    perform(ok, "AXPress");
    EXPECT_EQ(desktop().timeouts().size(), before + 6);
  });
}

TEST_F(PrimitivesTest, ElementsOfReadsChildren) {
  std::vector<platform::Element> children = elementsOf(attr(element("win"), "AXChildren"));
  ASSERT_EQ(children.size(), 6u);
  EXPECT_EQ(children[2], element("ok"));
  EXPECT_EQ(elementOf(attr(element("ok"), "AXParent")), element("win"));
}

}  // namespace
}  // namespace tamsel::ax
