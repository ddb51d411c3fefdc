/*
 * Checks how captured fields and nodes are recorded, limited and digested. append() writes two
 * records for a field: a readable copy in fields, which may be cut, and an entry in facts that
 * holds digests of the whole text. recordNode() keeps digests only. The complete and truncated
 * flags are shared by both paths: reaching a limit sets truncated and clears complete, while
 * unreadable or unidentified input only clears complete. digest() then covers the facts together
 * with the scope and the editable count.
 */
#include "main/binding/context_accumulator.h"

#include <gtest/gtest.h>

#include "main/binding/binding_hash.h"

namespace tamsel::binding {
namespace {

using Acc = ContextAccumulator;

TEST(ContextAccumulatorPrefixTest, CutsOnlyAtWholeCharacters) {
  const std::string eAcute = "e\xcc\x81";                                     // e + combining acute: 3 bytes
  const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9";  // man ZWJ woman: 11 bytes
  const std::string flag = "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa";  // regional indicators D E: 8 bytes
  struct Case {
    std::string text;
    int64_t budget;
    std::string expected;
  };
  // The budget counts bytes, but a cut may only fall between characters as a reader sees them. "x"
  // plus the 11-byte family needs 12 bytes, so a budget of 11 falls back to "x". Two flags take 16
  // bytes; a budget of 12 would end between two valid code points yet split the second flag, so
  // only the first 8 bytes stay.
  const Case cases[] = {
      {"abc", 0, ""},
      {"abc", -5, ""},
      {"abc", 3, "abc"},
      {"abc", 100, "abc"},
      {"ab\xc3\xa9", 3, "ab"},  // two-byte é straddles the cut
      {"ab\xc3\xa9", 4, "ab\xc3\xa9"},
      {"a" + eAcute + "b", 3, "a"},  // the base letter alone would split the character
      {"a" + eAcute + "b", 4, "a" + eAcute},
      {"x" + family, 11, "x"},
      {"x" + family + "y", 12, "x" + family},
      {flag + flag, 12, flag},
      {flag + flag, 7, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Acc::prefix(c.text, c.budget), c.expected) << c.text << " / " << c.budget;
  }
}

TEST(ContextAccumulatorTest, ContextSibling) {
  EXPECT_TRUE(Acc::contextSibling("7", {"7", "8"}));
  EXPECT_FALSE(Acc::contextSibling("9", {"7", "8"}));
  // A missing identity is not the same as an empty one, so it must not match the "" in the list.
  EXPECT_FALSE(Acc::contextSibling(std::nullopt, {""}));
}

TEST(ContextAccumulatorTest, AppendRecordsReadableCopyAndDigestOnlyFacts) {
  Acc acc;
  acc.append("11", "AXTextField", "Name", "Ada \xc3\xa9", false);
  ASSERT_EQ(acc.fields.size(), 1u);
  // Length counts characters, 5 here, although the text takes 6 bytes because é needs two.
  EXPECT_EQ(acc.fields[0], (Json{{"identity", "11"},
                                 {"role", "AXTextField"},
                                 {"label", "Name"},
                                 {"text", "Ada \xc3\xa9"},
                                 {"readable", true},
                                 {"complete", true},
                                 {"length", 5},
                                 {"truncated", false}}));
  // The facts entry carries digests in place of the label and the text, so neither can be read
  // back from it.
  EXPECT_EQ(acc.facts[0], (Json{{"identity", "11"},
                                {"role", "AXTextField"},
                                {"length", 5},
                                {"readable", true},
                                {"labelDigest", bindingHash("Name")},
                                {"valueDigest", bindingHash("Ada \xc3\xa9")}}));
  // The byte total covers the label as well as the text: 4 for "Name" and 6 for the value.
  EXPECT_EQ(acc.bytes, 4 + 6);
  EXPECT_TRUE(acc.complete);
  EXPECT_FALSE(acc.truncated);
}

TEST(ContextAccumulatorTest, UnreadableOrUnidentifiedFieldMakesItIncomplete) {
  Acc acc;
  // No text at all differs from an empty text: length becomes -1 and the digest stays "" instead
  // of being the hash of an empty string.
  acc.append("1", "AXTextArea", "Notes", std::nullopt, false);
  EXPECT_EQ(acc.fields[0]["text"], "");
  EXPECT_EQ(acc.fields[0]["readable"], false);
  EXPECT_EQ(acc.fields[0]["length"], -1);
  EXPECT_EQ(acc.fields[0]["complete"], false);
  EXPECT_EQ(acc.facts[0]["valueDigest"], "");
  EXPECT_FALSE(acc.complete);
  // Nothing was cut, so only complete changes.
  EXPECT_FALSE(acc.truncated);

  Acc anonymous;
  // The value was readable, so the missing identity alone clears complete.
  anonymous.append(std::nullopt, "AXTextField", "x", "y", false);
  EXPECT_EQ(anonymous.fields[0]["identity"], "");
  EXPECT_FALSE(anonymous.complete);
}

TEST(ContextAccumulatorTest, SecureFieldLeavesNoTrace) {
  Acc acc;
  acc.append("1", "AXTextField", "Password", "hunter2", true);
  Acc fresh;
  EXPECT_TRUE(acc.fields.empty());
  EXPECT_TRUE(acc.facts.empty());
  EXPECT_EQ(acc.bytes, 0);
  // Equal digests show that the secure field did not reach the hashed state in any form, not even
  // as a count.
  EXPECT_EQ(acc.digest(), fresh.digest());
}

TEST(ContextAccumulatorTest, LongTextAndLabelAreCutButDigestedWhole) {
  Acc acc;
  // 65535 ASCII bytes then a two-byte character that straddles the 65536 cut.
  const std::string value = std::string(65535, 'a') + "\xc3\xa9" + std::string(4463, 'b');
  // 65535 + 2 + 4463 bytes; the check guards the setup, since the cut must fall in the middle of
  // the é.
  ASSERT_EQ(value.size(), 70000u);
  const std::string label(5000, 'L');
  acc.append("1", "AXTextArea", label, value, false);
  const Json& f = acc.fields[0];
  // The é would end at byte 65537, one past the limit, so it is dropped whole and 65535 bytes
  // remain.
  EXPECT_EQ(f["text"], std::string(65535, 'a'));
  EXPECT_EQ(f["label"], std::string(4096, 'L'));
  EXPECT_EQ(f["truncated"], true);
  EXPECT_EQ(f["complete"], false);
  // Length describes the whole value, not the cut copy: 65535 + 1 + 4463 characters.
  EXPECT_EQ(f["length"], 69999);
  EXPECT_EQ(acc.facts[0]["labelDigest"], bindingHash(label));
  EXPECT_EQ(acc.facts[0]["valueDigest"], bindingHash(value));
  // Only the bytes kept count towards the total budget, with the label cut to 4096.
  EXPECT_EQ(acc.bytes, 4096 + 65535);
  EXPECT_FALSE(acc.complete);
  EXPECT_TRUE(acc.truncated);
}

TEST(ContextAccumulatorTest, TotalByteBudgetEmptiesLaterFields) {
  Acc acc;
  const std::string big(65536, 'x');
  // Four values of 65536 bytes fill the 262144-byte budget exactly. Reaching the limit is still
  // complete; only going past it is not.
  for (int i = 0; i < 4; ++i) acc.append(std::to_string(i), "AXTextArea", "", big, false);
  EXPECT_EQ(acc.bytes, 262144);
  EXPECT_TRUE(acc.complete);
  // With no budget left the field is still listed, but with empty label and text. Its facts keep
  // the real digest, so a change in it can still be noticed.
  acc.append("4", "AXTextField", "Label", "text", false);
  ASSERT_EQ(acc.fields.size(), 5u);
  EXPECT_EQ(acc.fields[4]["label"], "");
  EXPECT_EQ(acc.fields[4]["text"], "");
  EXPECT_EQ(acc.fields[4]["truncated"], true);
  EXPECT_EQ(acc.facts[4]["valueDigest"], bindingHash("text"));
  EXPECT_EQ(acc.bytes, 262144);
  EXPECT_FALSE(acc.complete);
  EXPECT_TRUE(acc.truncated);
}

TEST(ContextAccumulatorTest, ListLimitsStopRecording) {
  Acc fields;
  // Exactly 128 fields are allowed. Unlike a field that finds the byte budget spent, the 129th is
  // dropped from fields and facts alike, and only the flags tell that it existed.
  for (int i = 0; i < 128; ++i) fields.append(std::to_string(i), "AXTextField", "l", "v", false);
  EXPECT_TRUE(fields.complete);
  fields.append("128", "AXTextField", "l", "v", false);
  EXPECT_EQ(fields.fields.size(), 128u);
  EXPECT_EQ(fields.facts.size(), 128u);
  EXPECT_FALSE(fields.complete);
  EXPECT_TRUE(fields.truncated);

  Acc nodes;
  // Nodes have their own limit of 2000. A node without a value does not clear complete, as it
  // would for a field.
  for (int i = 0; i < 2000; ++i) nodes.recordNode(std::to_string(i), "AXGroup", "", std::nullopt);
  EXPECT_TRUE(nodes.complete);
  nodes.recordNode("2000", "AXGroup", "", std::nullopt);
  EXPECT_EQ(nodes.nodes.size(), 2000u);
  EXPECT_FALSE(nodes.complete);
  EXPECT_TRUE(nodes.truncated);
}

TEST(ContextAccumulatorTest, RecordNode) {
  Acc acc;
  acc.recordNode("5", "AXStaticText", "Total", "42");
  acc.recordNode(std::nullopt, "AXGroup", "", std::nullopt);
  EXPECT_EQ(acc.nodes[0], (Json{{"identity", "5"},
                                {"role", "AXStaticText"},
                                {"labelDigest", bindingHash("Total")},
                                {"valueDigest", bindingHash("42")},
                                {"readable", true},
                                {"length", 2}}));
  EXPECT_EQ(acc.nodes[1]["identity"], "");
  EXPECT_EQ(acc.nodes[1]["valueDigest"], "");
  EXPECT_EQ(acc.nodes[1]["length"], -1);
  // This comes from the second node's missing identity; its missing value would not be enough.
  EXPECT_FALSE(acc.complete);
  EXPECT_FALSE(acc.truncated);
  // Nodes store no readable text, so they use none of the byte budget.
  EXPECT_EQ(acc.bytes, 0);
}

TEST(ContextAccumulatorTest, DigestFollowsFactsNotTheReadableCopy) {
  // Each call fills a new accumulator, so two digests can differ only through what the given
  // function did.
  auto digestOf = [](auto&& fill) {
    Acc acc;
    fill(acc);
    return acc.digest();
  };
  auto base = digestOf([](Acc& a) { a.append("1", "AXTextField", "Name", "Ada", false); });
  EXPECT_TRUE(base.has_value());
  // The same input must digest the same, or the inequalities that follow would prove nothing.
  EXPECT_EQ(base, digestOf([](Acc& a) { a.append("1", "AXTextField", "Name", "Ada", false); }));
  EXPECT_NE(base, digestOf([](Acc& a) { a.append("1", "AXTextField", "Name", "Bob", false); }));
  EXPECT_NE(base, digestOf([](Acc& a) { a.append("1", "AXTextField", "Nom", "Ada", false); }));
  EXPECT_NE(base, digestOf([](Acc& a) {
              a.append("1", "AXTextField", "Name", "Ada", false);
              a.scope = "webArea";
            }));
  EXPECT_NE(base, digestOf([](Acc& a) {
              a.append("1", "AXTextField", "Name", "Ada", false);
              a.editableCount = 1;
            }));
  // Two long values that differ only past the cut still digest apart.
  const std::string head(70000, 'a');
  // Both readable copies are the same 65536 bytes; only the digest taken over the whole value can
  // tell them apart.
  EXPECT_NE(digestOf([&](Acc& a) { a.append("1", "AXTextArea", "", head + "x", false); }),
            digestOf([&](Acc& a) { a.append("1", "AXTextArea", "", head + "y", false); }));
}

}  // namespace
}  // namespace tamsel::binding
