/*
 * Exercises tokens that tie a later request to a digest: how they are issued, consumed, aged out
 * and evicted, and when a bound request must not be replayed. The tests pass the clock in as plain
 * seconds, so ages are exact and nothing has to sleep. Tokens live in shared tables that outlast a
 * single test, which is why the fixture resets them on both sides of each one. Refusals arrive as
 * thrown Failure values; the fixture turns them into optionals, then compares the tables with the
 * tokens that should still be live.
 */
#include "main/binding/tokens.h"

#include <gtest/gtest.h>

#include <set>

#include "main/frame/failure.h"
#include "tests/binding/token_format.h"

namespace tamsel::binding {
namespace {

class TokensTest : public ::testing::Test {
 protected:
  void SetUp() override { resetBindingTables(); }
  void TearDown() override { resetBindingTables(); }

  // An empty optional means the token was accepted. Only Failure is caught, so an exception of
  // another type still fails the test.
  static std::optional<Failure> consume(const std::string& token, const std::string& digest, double now) {
    try {
      consumeBinding(token, digest, now);
      return std::nullopt;
    } catch (const Failure& f) {
      return f;
    }
  }
  // The ASSERT returns from this helper alone, not from the calling test; it keeps the lines after
  // it from dereferencing an empty optional.
  static void expectChanged(const std::optional<Failure>& f) {
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->code, "TARGET_CHANGED");
    EXPECT_EQ(f->message, "");
    EXPECT_EQ(f->extra, Json::object());
  }
  // Pass the tokens in order of issue, as the order list is compared element by element. Equal
  // sizes plus the lookups rule out leftovers in the other two tables.
  static void expectTablesHoldOnly(const std::vector<std::string>& live) {
    const auto& t = bindingTables();
    EXPECT_EQ(t.targetBindingOrder, live);
    EXPECT_EQ(t.targetBindings.size(), live.size());
    EXPECT_EQ(t.targetBindingIssued.size(), live.size());
    for (const auto& token : live) {
      EXPECT_TRUE(t.targetBindings.count(token));
      EXPECT_TRUE(t.targetBindingIssued.count(token));
    }
  }
};

TEST_F(TokensTest, TokensAreFreshUpperCaseUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string token = issueBinding("d", 0);
    EXPECT_TRUE(testing::isUpperCaseUuid(token)) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST_F(TokensTest, AgeLimitIncludes120Seconds) {
  struct Case {
    double age;
    bool passes;
  };
  // With issue at 1000, now becomes 1000, 1120, 1120.5 and 1121: exactly 120 passes, half a second
  // more does not.
  for (auto c : {Case{0, true}, Case{120, true}, Case{120.5, false}, Case{121, false}}) {
    std::string token = issueBinding("digest", 1000);
    auto f = consume(token, "digest", 1000 + c.age);
    if (c.passes) {
      EXPECT_FALSE(f.has_value()) << c.age;
    } else {
      expectChanged(f);
    }
    expectTablesHoldOnly({});
  }
}

TEST_F(TokensTest, EveryOutcomeUsesUpTheToken) {
  // Success, a different digest and expiry all leave the token unusable.
  struct Case {
    const char* digest;
    double age;
  };
  for (auto c : {Case{"digest", 1}, Case{"other", 1}, Case{"digest", 500}}) {
    std::string keep = issueBinding("keep", 1000);
    std::string token = issueBinding("digest", 1000);
    (void)consume(token, c.digest, 1000 + c.age);
    expectTablesHoldOnly({keep});
    // The digest is right and the age is 1, so only the earlier use can make this fail.
    expectChanged(consume(token, "digest", 1001));
    // Otherwise this token would still be in the tables in the next round and break its
    // comparison.
    forgetBinding(keep);
  }
}

TEST_F(TokensTest, UnknownTokenFails) { expectChanged(consume("not-a-token", "d", 0)); }

TEST_F(TokensTest, The129thTokenEvictsTheOldest) {
  std::vector<std::string> tokens;
  // All share one issue time, so eviction has to follow the order of issue, not the clock.
  for (int i = 0; i < 129; ++i) tokens.push_back(issueBinding("d" + std::to_string(i), 1000));
  expectTablesHoldOnly(std::vector<std::string>(tokens.begin() + 1, tokens.end()));
  expectChanged(consume(tokens[0], "d0", 1001));
  for (int i = 1; i < 129; ++i) {
    EXPECT_FALSE(consume(tokens[i], "d" + std::to_string(i), 1001).has_value()) << i;
  }
  expectTablesHoldOnly({});
}

TEST_F(TokensTest, ConsumingKeepsTheOrderOfTheOthers) {
  std::string a = issueBinding("a", 0), b = issueBinding("b", 0), c = issueBinding("c", 0);
  EXPECT_FALSE(consume(b, "b", 0).has_value());
  expectTablesHoldOnly({a, c});
}

TEST_F(TokensTest, RefuseBoundReplayOnlyForStringTokensAndCallsThatMayHaveRun) {
  using platform::AXStatus;
  struct Case {
    Json request;
    AXStatus status;
    bool refused;
  };
  // Any string counts as a token, even an empty one; a number, null or an array request passes
  // through.
  const Case cases[] = {
      {Json{{"cmd", "press"}}, AXStatus::Failure, false},
      {Json{{"targetToken", 5}}, AXStatus::Failure, false},
      {Json{{"targetToken", nullptr}}, AXStatus::Failure, false},
      {Json::array(), AXStatus::Failure, false},
      {Json{{"targetToken", "ABC"}}, AXStatus::Failure, true},
      {Json{{"targetToken", ""}}, AXStatus::Failure, true},
      {Json{{"targetToken", "ABC"}}, AXStatus::CannotComplete, true},
      {Json{{"targetToken", "ABC"}}, AXStatus::NoValue, true},
      // Refused before anything reached the app: the request goes on unbound.
      {Json{{"targetToken", "ABC"}}, AXStatus::IllegalArgument, false},
      {Json{{"targetToken", "ABC"}}, AXStatus::InvalidUIElement, false},
      {Json{{"targetToken", "ABC"}}, AXStatus::AttributeUnsupported, false},
      {Json{{"targetToken", "ABC"}}, AXStatus::ActionUnsupported, false},
      {Json{{"targetToken", "ABC"}}, AXStatus::NotImplemented, false},
      {Json{{"targetToken", "ABC"}}, AXStatus::APIDisabled, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::code(c.status));
    try {
      refuseBoundReplayAfterDispatch(c.request, c.status);
      EXPECT_FALSE(c.refused) << c.request;
    } catch (const Failure& f) {
      EXPECT_TRUE(c.refused) << c.request;
      EXPECT_EQ(f.code, "ACTION_UNCERTAIN");
      EXPECT_EQ(f.message, "");
      EXPECT_EQ(f.extra, Json::object());
      EXPECT_EQ(deliveryFor(f.code), "uncertain");
    }
  }
}

}  // namespace
}  // namespace tamsel::binding
