/*
 * Pins the exact bytes behind a binding digest. bindingHash is checked against known SHA-256
 * results, then serves as the yardstick for bindingDigest, which hashes one canonical JSON text of
 * the facts. Equal facts must therefore digest alike, and facts with no faithful JSON text must
 * give no digest.
 */
#include "main/binding/binding_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamsel::binding {
namespace {

TEST(BindingHashTest, Sha256LowerHex) {
  EXPECT_EQ(bindingHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(bindingHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(BindingDigestTest, SortedCompactTextWithEscapedSlashes) {
  Json facts = Json::object();
  facts["url"] = "https://a.example/b";
  facts["b"] = 1;
  facts["a"] = Json::array({true, "x"});
  EXPECT_EQ(bindingDigest(facts), bindingHash(R"({"a":[true,"x"],"b":1,"url":"https:\/\/a.example\/b"})"));
}

TEST(BindingDigestTest, InsertionOrderDoesNotMatter) {
  Json one = Json::object();
  // The nested object is also filled in a different order, so sorting has to reach below the top
  // level.
  one["z"] = 1;
  one["a"] = Json{{"y", 2}, {"b", 3}};
  Json two = Json::object();
  two["a"] = Json{{"b", 3}, {"y", 2}};
  two["z"] = 1;
  EXPECT_EQ(bindingDigest(one), bindingDigest(two));
  two["z"] = 2;
  EXPECT_NE(bindingDigest(one), bindingDigest(two));
}

TEST(BindingDigestTest, UnwritableFactsGiveNoDigest) {
  const double inf = std::numeric_limits<double>::infinity();
  // Covers NaN, a nested infinity, and invalid UTF-8 in a value and in a key.
  for (const Json& facts : {Json{{"n", std::nan("")}}, Json{{"deep", Json::array({Json{{"n", inf}}})}},
                            Json{{"title", std::string("bad \xff byte")}}, Json{{std::string("k\xc3"), 1}}}) {
    // The replace handler keeps dump() from throwing on the invalid UTF-8 cases while the message
    // is built.
    EXPECT_EQ(bindingDigest(facts), std::nullopt)
        << facts.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  EXPECT_TRUE(bindingDigest(Json{{"n", 1.5}}).has_value());
}

}  // namespace
}  // namespace tamsel::binding
