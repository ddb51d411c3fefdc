#include "main/ax/attribute_batch.h"

#include <gtest/gtest.h>

#include <array>

#include "main/ax/primitives.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::ax {
namespace {

using platform::AXStatus;
using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;

// The walk reads its batches by name and by position; both must answer what
// the map of the same read holds, whichever way the application answered.
class AttributeBatchTest : public testing::SimTest {
 protected:
  AttributeBatchTest() {
    load(Scene().app(AppSpec(100, "Editor")
                         .window(NodeSpec("AXWindow")
                                     .named("win")
                                     .title("Report")
                                     .readError("AXDescription", AXStatus::CannotComplete))));
  }
};

// AXDescription answers its own error, AXHelp is not supported, AXTitle is asked twice.
const std::array<std::string, 5> kNames = {"AXHelp", "AXRole", "AXDescription", "AXTitle", "AXTitle"};

TEST_F(AttributeBatchTest, AnswersAsTheMapOfTheSameRead) {
  for (bool batchFails : {false, true}) {
    SCOPED_TRACE(batchFails ? "single reads" : "one batch");
    desktop().setBatchFails(100, batchFails);
    const AttributeBatch batch = readAttributes(element("win"), kNames);
    const std::map<std::string, Value> map = readBatch(element("win"), kNames);
    EXPECT_EQ(map, (std::map<std::string, Value>{{"AXRole", "AXWindow"}, {"AXTitle", "Report"}}));
    for (size_t i = 0; i < kNames.size(); ++i) {
      auto it = map.find(kNames[i]);
      const Value* byName = batch.find(kNames[i]);
      ASSERT_EQ(byName != nullptr, it != map.end()) << kNames[i];
      if (byName) {
        EXPECT_EQ(*byName, it->second) << kNames[i];
      }
      const Value* byPosition = batch.at(i);
      ASSERT_EQ(byPosition != nullptr, it != map.end()) << i;
      if (byPosition) {
        EXPECT_EQ(*byPosition, it->second) << i;
      }
    }
    EXPECT_EQ(batch.at(kNames.size()), nullptr);
    EXPECT_EQ(batch.find("AXSubrole"), nullptr);
    EXPECT_EQ(AttributeBatch(batch).toMap(), map);
  }
}

}  // namespace
}  // namespace tamsel::ax
