/*
 * Checks how failures are built and which delivery status goes with a code. uncertain and
 * undelivered overwrite a delivery passed in extra but keep its other fields, while fail starts
 * with an empty message and object.
 */
#include "main/frame/failure.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(FailureTest, ConstructorsForceOrKeepDelivery) {
  EXPECT_EQ(fail("X").message, "");
  EXPECT_EQ(fail("X").extra, Json::object());
  Json extra = {{"delivery", "not_delivered"}, {"k", 1}};
  EXPECT_EQ(uncertain("X", "m", extra).extra["delivery"], "uncertain");
  EXPECT_EQ(uncertain("X", "m", extra).extra["k"], 1);
  EXPECT_EQ(undelivered("X", "m", {{"delivery", "uncertain"}}).extra["delivery"], "not_delivered");
}

TEST(FailureTest, DeliveryForCode) {
  struct Case { const char* code; const char* delivery; };
  for (auto c : {Case{"ELEMENT_GONE", "not_delivered"}, Case{"EVENT_FAILED", "uncertain"},
                 Case{"BAD_REQUEST", "not_delivered"}, Case{"STATE_NOT_REACHED", "uncertain"}}) {
    EXPECT_EQ(deliveryFor(c.code), c.delivery) << c.code;
  }
  // The sizes are pinned, so adding or removing an entry fails here until the number is updated.
  EXPECT_EQ(NOT_DELIVERED_CODES.size(), 24u);
  EXPECT_EQ(MUTATING_COMMANDS.size(), 8u);
}

}  // namespace
}  // namespace tamsel
