/*
 * Checks how withDeadline limits the reads made inside its body, using the desktop's virtual clock
 * so that no real time is spent waiting. Tests move the clock with advance, make a read and look
 * at the time-out it recorded on the desktop. They also cover nesting, restoring the state after
 * an exception, and the cost of a hung application.
 */
#include "main/ax/deadline.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "main/ax/primitives.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::ax {
namespace {

using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;

class DeadlineTest : public testing::SimTest {
 protected:
  DeadlineTest() {
    load(Scene().app(AppSpec(100, "Editor").window(NodeSpec("AXWindow").named("win").title("Doc"))));
    win = element("win");
  }

  /// The messaging time-out a sliced read sets right now; none when it sets none.
  std::optional<float> timeoutOfOneRead() {
    // The record keeps the time-outs of earlier reads, so the count shows whether this read added
    // one; the last entry alone could be an old one.
    size_t before = desktop().timeouts().size();
    attr(win, "AXTitle");
    if (desktop().timeouts().size() == before) return std::nullopt;
    return desktop().timeouts().back().seconds;
  }

  platform::Element win;
};

struct SliceCase {
  const char* name;
  long long budgetMs;
  long long sliceMs;
  double elapsed;  // virtual seconds spent inside the deadline before the read
  float timeout;
  bool passed;
};

class SliceTest : public DeadlineTest, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(SliceTest, TimeoutIsTheSmallerOfSliceAndRemainingWithAFloor) {
  const SliceCase& c = GetParam();
  withDeadline(c.budgetMs, c.sliceMs, [&] {
    advance(c.elapsed);
    std::optional<float> timeout = timeoutOfOneRead();
    ASSERT_TRUE(timeout.has_value());
    EXPECT_NEAR(*timeout, c.timeout, 1e-6);
    // A deadline counts as passed at the exact moment it is reached: 100 ms of budget with 0.1 s
    // elapsed gives true, though the read still gets the floor time-out.
    EXPECT_EQ(deadlinePassed(), c.passed);
  });
}

// With 100 ms of budget and 80 ms spent, 0.02 s remain and the floor raises that to 0.05. With 300
// ms and 100 ms spent, the remaining 0.2 s is below the 1.5 s slice and is used.
INSTANTIATE_TEST_SUITE_P(Slices, SliceTest,
                         ::testing::Values(SliceCase{"TwentyMsLeft", 100, 1500, 0.08, 0.05f, false},
                                           SliceCase{"SliceSmallerThanRemaining", 1000, 250, 0, 0.25f, false},
                                           SliceCase{"RemainingSmallerThanSlice", 300, 1500, 0.1, 0.2f,
                                                     false},
                                           SliceCase{"AtTheDeadline", 100, 1500, 0.1, 0.05f, true},
                                           SliceCase{"LongPassed", 100, 1500, 5, 0.05f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeadlineTest, OutsideADeadlineNothingIsSetAndNothingHasPassed) {
  EXPECT_FALSE(deadlinePassed());
  EXPECT_EQ(timeoutOfOneRead(), std::nullopt);
  // A jump this long would expose a deadline set far ahead by mistake.
  advance(1e6);
  EXPECT_FALSE(deadlinePassed());
}

TEST_F(DeadlineTest, InnerDeadlineReplacesTheOuterOneForItsDuration) {
  withDeadline(200, 250, [&] {
    withDeadline(5000, 1000, [&] {
      advance(0.5);  // past the outer deadline, well inside the inner one
      EXPECT_FALSE(deadlinePassed());
      // The inner deadline has 4.5 s left, so its 1 s slice decides; the outer slice of 0.25 s
      // plays no part.
      EXPECT_NEAR(*timeoutOfOneRead(), 1.0, 1e-6);
    });
    // Time spent in the inner body counts against the outer budget too: 0.5 s have gone of 0.2 s,
    // so reads are down to the floor.
    EXPECT_TRUE(deadlinePassed());
    EXPECT_NEAR(*timeoutOfOneRead(), 0.05, 1e-6);
  });
  EXPECT_FALSE(deadlinePassed());
  EXPECT_EQ(deadlineState().activeDeadline, std::nullopt);
  // The state holds seconds although withDeadline takes milliseconds; 1.5 is the slice in force
  // outside any deadline.
  EXPECT_EQ(deadlineState().readSlice, 1.5);
}

TEST_F(DeadlineTest, ThrowingBodyRestoresTheDeadlineAndSlice) {
  withDeadline(10000, 300, [&] {
    DeadlineState outer = deadlineState();
    EXPECT_THROW(withDeadline(1, 50, [&]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(deadlineState().activeDeadline, outer.activeDeadline);
    EXPECT_EQ(deadlineState().readSlice, 0.3);
    // These 10 ms exceed the inner budget of 1 ms but not the outer 10 s, so an inner deadline
    // left behind by the exception would show as passed.
    advance(0.01);
    EXPECT_FALSE(deadlinePassed());
  });
  // The same without an outer deadline: a leftover one would have passed after the following
  // second.
  EXPECT_THROW(withDeadline(1, 50, []() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  advance(1);
  EXPECT_FALSE(deadlinePassed());
}

TEST_F(DeadlineTest, ReturnsTheBodysResult) {
  EXPECT_EQ(withDeadline(100, 10, [] { return 7; }), 7);
}

TEST_F(DeadlineTest, HungApplicationCostsOnlyTheSlicePerRead) {
  desktop().setHung(100, true);
  double start = desktop().now();
  // The read gives up without a value after its 250 ms slice, leaving the rest of the 1 s budget
  // for other reads.
  withDeadline(1000, 250, [&] { EXPECT_EQ(attr(win, "AXTitle"), std::nullopt); });
  EXPECT_NEAR(desktop().now() - start, 0.25, 1e-9);
}

}  // namespace
}  // namespace tamsel::ax
