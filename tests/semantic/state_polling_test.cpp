// The poll loop and the probes that read an element's state after a change.

#include "main/semantic/state_polling.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/semantic/semantic_kit.h"

namespace tamsel::semantic {
namespace {

using namespace tamsel::testing;
using sim::NodeSpec;

// The fixture starts each test with a window that has no nodes in it. That is enough for polling
// scripted samples; a test that needs real elements loads its own scene over it.
class StatePollingTest : public SemanticTest {
 protected:
  void SetUp() override { load(windowWith({})); }
};

// Each row scripts what successive reads return and checks both the answer and the number of
// reads. A true ends the loop at once, while an absent read does not erase an earlier false, so
// {false, absent} still ends as false.
TEST_F(StatePollingTest, PollResultFollowsTheSamples) {
  struct Case {
    const char* name;
    std::vector<std::optional<bool>> samples;  // the last one repeats
    // Seconds added to the current uptime. With a budget of 0.1 and a step of 0.04, the reads at
    // 0, 0.04 and 0.08 come before the deadline and one more closes the poll, hence 4. A budget of
    // -1 is already past, yet still gets one read.
    double budget;
    std::optional<bool> result;
    size_t sampled;
  };
  const Case cases[] = {
      {"true at once, deadline past", {true}, -1, true, 1},
      {"false then absent", {false, std::nullopt}, 0.1, false, 4},
      {"absent throughout", {std::nullopt}, 0.1, std::nullopt, 4},
      {"true on the third sample", {false, std::nullopt, true}, 1.0, true, 3},
      {"deadline already past", {false}, -1, false, 1},
  };
  for (const auto& c : cases) {
    size_t sampled = 0;
    const double until = platform::clock().uptime() + c.budget;
    auto result = pollState(until, 0.04, [&]() -> std::optional<bool> {
      // The index is clamped so that the last sample repeats. Each row needs at least one sample,
      // because size() - 1 would wrap around on an empty vector.
      auto s = c.samples[std::min(sampled, c.samples.size() - 1)];
      ++sampled;
      return s;
    });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(sampled, c.sampled) << c.name;
  }
}

TEST_F(StatePollingTest, ProbesReadTheLiveElement) {
  // The area spans y 100 to 300. Row "half" spans 220 to 340 with its centre at 280, inside; row
  // "below" has its centre at 340, outside.
  load(windowWith({NodeSpec("AXScrollArea")
                       .named("area")
                       .at(0, 100, 400, 200)
                       .child(NodeSpec("AXRow").named("half").at(0, 220, 400, 120))
                       .child(NodeSpec("AXRow").named("below").at(0, 320, 400, 40)),
                   NodeSpec("AXPopUpButton").named("size").value("  Large \n").at(500, 10, 100, 20),
                   NodeSpec("AXPopUpButton").named("titled").title("Small").at(500, 40, 100, 20),
                   NodeSpec("AXIncrementor").named("count").value(int64_t{3}).at(500, 70, 50, 20),
                   NodeSpec("AXTextField").named("field").value("3").at(500, 100, 50, 20),
                   NodeSpec("AXRow").named("row").attr("AXSelected", false),
                   NodeSpec("AXRadioButton").named("radio").value(1)}));
  auto area = std::optional<platform::Element>(element("area"));
  struct Case {
    const char* name;
    Probe probe;
    std::optional<bool> sample;
  };
  // Shown values are trimmed on both sides of the comparison but keep their case. The radio button
  // has no AXSelected, so its value of 1 decides.
  const Case cases[] = {
      {"centre visible, edges cut", inViewProbe(element("half"), area), true},
      {"centre outside", inViewProbe(element("below"), area), false},
      {"shown value trimmed", shownValueProbe(element("size"), "Large"), true},
      {"shown value is case-sensitive", shownValueProbe(element("size"), "large"), false},
      {"shown value from the title", shownValueProbe(element("titled"), " Small"), true},
      {"number 3 stays 3", valueChangedProbe(element("count"), "3"), false},
      {"number 3 is not 4", valueChangedProbe(element("count"), "4"), true},
      {"value set exactly", valueSetProbe(element("field"), "3"), true},
      {"value set not a string", valueSetProbe(element("count"), "3"), std::nullopt},
      {"selected attribute", selectedProbe(element("row")), false},
      {"selected by checked state", selectedProbe(element("radio")), true},
      {"no menu yet", menuOpenProbe(element("size"), kApp), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.probe(), c.sample) << c.name;
}

}  // namespace
}  // namespace tamsel::semantic
