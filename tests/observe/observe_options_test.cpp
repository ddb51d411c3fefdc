/*
 * Checks how a JSON request is turned into observation options. Numbers are clamped or replaced by
 * defaults, and optional fields of the wrong type are left unset, so a malformed request still
 * gives usable options instead of an error. The number rules are held in one parameter table;
 * nested and text fields have tests of their own.
 */
#include "main/observe/observe_options.h"

#include <gtest/gtest.h>

namespace tamsel::observe {
namespace {

TEST(ObserveOptions, EmptyRequestTakesEveryDefault) {
  ObserveOptions o(Json::object());
  EXPECT_FALSE(o.windowTitle);
  EXPECT_FALSE(o.windowId);
  EXPECT_EQ(o.maxElements, 400);
  EXPECT_EQ(o.budgetMs, 10000);
  EXPECT_EQ(o.readTimeoutMs, 1500);
  EXPECT_FALSE(o.depth);
  EXPECT_FALSE(o.rootObservation);
  EXPECT_FALSE(o.rootElement);
  EXPECT_FALSE(o.surface);
}

TEST(ObserveOptions, NonObjectRequestTakesDefaults) {
  // An array has no keys to look up, so it must behave like an empty object.
  ObserveOptions o(Json::array({1, 2}));
  EXPECT_EQ(o.maxElements, 400);
  EXPECT_FALSE(o.windowTitle);
}

// One request with the complete set of numbers expected from it. Since all four are compared for
// each row, a row also shows that the fields it does not mention keep their defaults.
struct NumberCase {
  const char* request;
  int64_t maxElements;
  int64_t budgetMs;
  int64_t readTimeoutMs;
  std::optional<int64_t> depth;
};

class ObserveOptionsNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ObserveOptionsNumbers, AreClampedOrDefaultedNeverRefused) {
  const NumberCase& c = GetParam();
  ObserveOptions o(Json::parse(c.request));
  EXPECT_EQ(o.maxElements, c.maxElements) << c.request;
  EXPECT_EQ(o.budgetMs, c.budgetMs) << c.request;
  EXPECT_EQ(o.readTimeoutMs, c.readTimeoutMs) << c.request;
  EXPECT_EQ(o.depth, c.depth) << c.request;
}

// maxElements is held to 1 through 2000: 5000 gives 2000 and -7 gives 1. A budget or read timeout
// of zero or less falls back to its default instead of the smallest value, while 90000 and 20000
// are cut to 60000 and 10000. Depth is held to 1 through 3, so 0 gives 1 and 9 gives 3. A whole
// double such as 12.0 counts as a number; 12.5, text and booleans do not. The last row uses 1e300,
// which no int64_t can hold, so the range must be settled before converting.
INSTANTIATE_TEST_SUITE_P(
    Table, ObserveOptionsNumbers,
    ::testing::Values(NumberCase{R"({"maxElements": 5000})", 2000, 10000, 1500, std::nullopt},
                      NumberCase{R"({"maxElements": 0})", 1, 10000, 1500, std::nullopt},
                      NumberCase{R"({"maxElements": -7})", 1, 10000, 1500, std::nullopt},
                      NumberCase{R"({"maxElements": "300"})", 400, 10000, 1500, std::nullopt},
                      NumberCase{R"({"maxElements": 12.0})", 12, 10000, 1500, std::nullopt},
                      NumberCase{R"({"maxElements": 12.5})", 400, 10000, 1500, std::nullopt},
                      NumberCase{R"({"maxElements": true})", 400, 10000, 1500, std::nullopt},
                      NumberCase{R"({"budgetMs": 0})", 400, 10000, 1500, std::nullopt},
                      NumberCase{R"({"budgetMs": -5})", 400, 10000, 1500, std::nullopt},
                      NumberCase{R"({"budgetMs": 90000})", 400, 60000, 1500, std::nullopt},
                      NumberCase{R"({"budgetMs": 250})", 400, 250, 1500, std::nullopt},
                      NumberCase{R"({"readTimeoutMs": -1})", 400, 10000, 1500, std::nullopt},
                      NumberCase{R"({"readTimeoutMs": 20000})", 400, 10000, 10000, std::nullopt},
                      NumberCase{R"({"readTimeoutMs": null})", 400, 10000, 1500, std::nullopt},
                      NumberCase{R"({"depth": 0})", 400, 10000, 1500, 1},
                      NumberCase{R"({"depth": -3})", 400, 10000, 1500, 1},
                      NumberCase{R"({"depth": 9})", 400, 10000, 1500, 3},
                      NumberCase{R"({"depth": 2})", 400, 10000, 1500, 2},
                      NumberCase{R"({"depth": "2"})", 400, 10000, 1500, std::nullopt},
                      NumberCase{R"({"maxElements": 1e300, "budgetMs": -1e300})", 2000, 10000, 1500,
                                 std::nullopt}));

TEST(ObserveOptions, RootElementComesFromANestedObject) {
  ObserveOptions drill(Json::parse(R"({"rootElement": {"element": 4}})"));
  EXPECT_EQ(drill.rootElement, 4);
  EXPECT_FALSE(drill.rootObservation);

  ObserveOptions both(Json::parse(R"({"rootElement": {"element": 4, "observationId": 7}})"));
  EXPECT_EQ(both.rootElement, 4);
  EXPECT_EQ(both.rootObservation, 7);

  // The two ids are read independently, so an observation may be named without an element.
  ObserveOptions onlyObservation(Json::parse(R"({"rootElement": {"observationId": 7}})"));
  EXPECT_FALSE(onlyObservation.rootElement);
  EXPECT_EQ(onlyObservation.rootObservation, 7);

  // A bare number is not accepted as rootElement, and an observationId at the top level is not
  // picked up in its place.
  ObserveOptions number(Json::parse(R"({"rootElement": 4, "observationId": 7})"));
  EXPECT_FALSE(number.rootElement);
  EXPECT_FALSE(number.rootObservation);

  // Inside the object each id is checked by itself, and a wrong type leaves that one unset.
  ObserveOptions mistyped(Json::parse(R"({"rootElement": {"element": "4", "observationId": [7]}})"));
  EXPECT_FALSE(mistyped.rootElement);
  EXPECT_FALSE(mistyped.rootObservation);
}

TEST(ObserveOptions, StringsAndWindowNumberKeepOnlyTheirTypes) {
  ObserveOptions o(Json::parse(R"({"windowTitle": "Notes", "windowId": 42, "surface": "status-item"})"));
  EXPECT_EQ(o.windowTitle, "Notes");
  EXPECT_EQ(o.windowId, 42);
  EXPECT_EQ(o.surface, "status-item");

  // Nothing is converted: the text "42" does not become window 42, nor the number 3 a title.
  ObserveOptions wrong(Json::parse(R"({"windowTitle": 3, "windowId": "42", "surface": true})"));
  EXPECT_FALSE(wrong.windowTitle);
  EXPECT_FALSE(wrong.windowId);
  EXPECT_FALSE(wrong.surface);
}

}  // namespace
}  // namespace tamsel::observe
