/*
 * Exercises the path from a live element tree to a binding digest. captureContext picks a scope,
 * the web area around the target or else the window, walks it and fills a ContextAccumulator with
 * fields and nodes. targetFacts combines the target's description with facts about its window,
 * page and default button, plus the context digest when an accumulator is passed, and bindingFacts
 * returns the digest. The tests change one thing in the simulated desktop at a time and look at
 * what becomes visible, what marks the capture incomplete and what alters the digest.
 */
#include "main/binding/context_capture.h"

#include <gtest/gtest.h>

#include <functional>

#include "main/binding/binding_hash.h"
#include "tests/binding/binding_scene.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::binding {
namespace {

using platform::AXStatus;
using platform::Element;
using sim::NodeSpec;
using namespace tamsel::testing;

class ContextCaptureTest : public SimTest {
 protected:
  void SetUp() override { load(bindingScene()); }

  // Both arguments are scene names, looked up on each call, so a capture after a desktop change
  // sees the new state. The process is always the Ledger.
  ContextAccumulator capture(const char* window, const char* target) {
    return captureContext(element(window), kLedger, element(target));
  }
  std::string id(const char* name) { return identityText(element(name)); }

  // The result points into acc.fields and is null when the identity is absent. It must not be
  // dereferenced once acc is gone, so a call on a temporary capture may only compare it with null.
  static const Json* fieldOf(const ContextAccumulator& acc, const std::string& identity) {
    for (const Json& f : acc.fields) {
      if (f["identity"] == identity) return &f;
    }
    return nullptr;
  }
  static bool hasNode(const ContextAccumulator& acc, const std::string& identity) {
    for (const Json& n : acc.nodes) {
      if (n["identity"] == identity) return true;
    }
    return false;
  }
};

TEST_F(ContextCaptureTest, DescribeTarget) {
  // The default button belongs to the surrounding window, not to the field, and is described here
  // by its title.
  EXPECT_EQ(describeTarget(element("name")), (Json{{"role", "AXTextField"},
                                                   {"label", "Name"},
                                                   {"valueReadable", true},
                                                   {"valueComplete", true},
                                                   {"valueDigest", bindingHash("Ada")},
                                                   {"valueLength", 3},
                                                   {"value", "Ada"},
                                                   {"defaultButton", "Send"}}));
  // For a secure field the value's digest and length are left out along with the value itself.
  EXPECT_EQ(describeTarget(element("password")), (Json{{"role", "AXTextField"},
                                                       {"subrole", "AXSecureTextField"},
                                                       {"label", "Password"},
                                                       {"valueReadable", false},
                                                       {"valueComplete", false},
                                                       {"secure", true},
                                                       {"defaultButton", "Send"}}));
  // No default button in the window, and a long value shown by its first 400 characters.
  desktop().setAttribute("coupon", "AXValue", std::string(500, 'c'));
  // The length still reports all 500 characters. Without a title the label key is missing
  // altogether, whereas a captured field stores an empty label.
  Json coupon = describeTarget(element("coupon"));
  EXPECT_FALSE(coupon.contains("defaultButton"));
  EXPECT_FALSE(coupon.contains("label"));
  EXPECT_EQ(coupon["value"], std::string(400, 'c'));
  EXPECT_EQ(coupon["valueLength"], 500);
}

TEST_F(ContextCaptureTest, ScopeIsTheWebAreaOfTheCapturedWindow) {
  ContextAccumulator web = capture("web", "coupon");
  EXPECT_EQ(web.scope, "webArea");
  EXPECT_EQ(web.scopeIdentity, id("page"));
  // The walk starts at the web area, so the window around it is not among the nodes.
  EXPECT_FALSE(hasNode(web, id("web")));

  ContextAccumulator plain = capture("invoice", "name");
  EXPECT_EQ(plain.scope, "window");
  EXPECT_EQ(plain.scopeIdentity, id("invoice"));
  EXPECT_TRUE(plain.complete);
  EXPECT_FALSE(plain.truncated);

  // A web area is the scope only inside the window being captured.
  ContextAccumulator other = captureContext(element("invoice"), kLedger, element("coupon"));
  // The coupon does have a web area above it, but in the other window, so the scope falls back to
  // the invoice window.
  EXPECT_EQ(other.scope, "window");
  EXPECT_EQ(other.scopeIdentity, id("invoice"));
}

TEST_F(ContextCaptureTest, FieldsNeighboursAndNodes) {
  ContextAccumulator acc = capture("invoice", "name");
  EXPECT_EQ(acc.editableCount, 2);  // name and notes; the password field is not counted
  // The third field is the static text next to the editable ones; the password field is in neither
  // group.
  ASSERT_EQ(acc.fields.size(), 3u);
  EXPECT_EQ(acc.fields[0]["identity"], id("name"));
  EXPECT_EQ(acc.fields[0]["label"], "Name");
  EXPECT_EQ(acc.fields[0]["text"], "Ada");
  EXPECT_EQ(acc.fields[1]["identity"], id("notes"));
  EXPECT_EQ(acc.fields[1]["label"], "");
  // A static text beside an editable field becomes a field labelled by its role.
  EXPECT_EQ(acc.fields[2], (Json{{"identity", id("nameLabel")},
                                 {"role", "AXStaticText"},
                                 {"label", "AXStaticText"},
                                 {"text", "Name:"},
                                 {"readable", true},
                                 {"complete", true},
                                 {"length", 5},
                                 {"truncated", false}}));
  // A static text elsewhere stays a node only.
  EXPECT_EQ(fieldOf(acc, id("noteLabel")), nullptr);
  EXPECT_TRUE(hasNode(acc, id("noteLabel")));
  EXPECT_TRUE(hasNode(acc, id("invoice")));
  // The ten are invoice, send, sendLabel, cancel, note, noteLabel, form, nameLabel, name and
  // notes.
  EXPECT_EQ(acc.nodes.size(), 10u);
}

TEST_F(ContextCaptureTest, PasswordFieldAndItsSubtreeLeaveNoTrace) {
  ContextAccumulator acc = capture("invoice", "password");
  EXPECT_FALSE(hasNode(acc, id("password")));
  EXPECT_FALSE(hasNode(acc, id("pwInner")));
  // All three lists are searched as one text, for the plain strings and for their hashes, because
  // a digest of the password would be a trace too.
  const std::string dumped = Json{{"f", acc.fields}, {"n", acc.nodes}, {"x", acc.facts}}.dump();
  EXPECT_EQ(dumped.find("hunter2"), std::string::npos);
  EXPECT_EQ(dumped.find(bindingHash("hunter2")), std::string::npos);
  EXPECT_EQ(dumped.find(bindingHash("hunter2 hint")), std::string::npos);
  // Leaving out a secure field is intended, so it does not count as a gap in the capture.
  EXPECT_TRUE(acc.complete);

  // Focused, it is still not recorded.
  desktop().apply(sim::focus("password"));
  EXPECT_FALSE(hasNode(capture("invoice", "password"), id("password")));
}

TEST_F(ContextCaptureTest, EmptyTitleWinsOverDescription) {
  // An empty title that is present ends the search for a label. The description would only be a
  // candidate if the title were missing.
  desktop().setAttribute("notes", "AXTitle", std::string(""));
  desktop().setAttribute("notes", "AXDescription", std::string("Remarks"));
  ContextAccumulator acc = capture("invoice", "notes");
  ASSERT_NE(fieldOf(acc, id("notes")), nullptr);
  EXPECT_EQ((*fieldOf(acc, id("notes")))["label"], "");
}

TEST_F(ContextCaptureTest, NumericValueCountsAsText) {
  // The value is set as an integer, not a string, and must come out as the text "42".
  desktop().setAttribute("notes", "AXValue", 42);
  ContextAccumulator acc = capture("invoice", "notes");
  EXPECT_EQ((*fieldOf(acc, id("notes")))["text"], "42");
}

TEST_F(ContextCaptureTest, HardReadErrorsMakeItIncompleteSoftOnesDoNot) {
  struct Case {
    const char* node;
    const char* attribute;
    AXStatus status;
    bool complete;
  };
  // CannotComplete means the answer is unknown, so whatever it hides leaves the capture
  // incomplete. NoValue is a definite answer: a group without children or a text without a value
  // has been read in full.
  const Case cases[] = {
      {"notes", "AXTitle", AXStatus::NoValue, true},
      {"notes", "AXValue", AXStatus::AttributeUnsupported,
       false},  // an editable field without value is incomplete
      {"noteLabel", "AXValue", AXStatus::NoValue, true},
      {"noteLabel", "AXTitle", AXStatus::CannotComplete, false},
      {"note", "AXRole", AXStatus::CannotComplete, false},
      {"note", "AXChildren", AXStatus::CannotComplete, false},
      {"note", "AXChildren", AXStatus::NoValue, true},
  };
  for (const auto& c : cases) {
    // Reloading removes the error set by the previous case.
    load(bindingScene());
    desktop().apply(sim::setError(c.node, c.attribute, c.status));
    ContextAccumulator acc = capture("invoice", "name");
    EXPECT_EQ(acc.complete, c.complete) << c.node << " " << c.attribute;
    // A failed read is not a limit, so truncated stays false even where complete is cleared.
    EXPECT_FALSE(acc.truncated) << c.node << " " << c.attribute;
  }
}

TEST_F(ContextCaptureTest, WalkStopsAfter2000ElementsButKeepsTheFocusedField) {
  // The crowd comes first, so the walk stops before it reaches the form.
  sim::Scene scene = bindingScene();
  NodeSpec crowd = node("AXGroup", "crowd");
  // The vector returned by texts() lives until the loop ends, so its elements can be moved out
  // through the reference.
  for (NodeSpec& t : texts("c", 2500)) crowd.child(std::move(t));
  auto& invoice = scene.apps[0].root.children[1];
  // children[1] is the invoice window, behind the menu bar. Inserting at the front makes the 2500
  // texts use up the 2000 allowed elements before the form's turn comes.
  invoice.children.insert(invoice.children.begin(), std::move(crowd));
  load(scene);

  ContextAccumulator acc = capture("invoice", "send");
  EXPECT_EQ(acc.nodes.size(), 2000u);
  EXPECT_FALSE(acc.complete);
  EXPECT_TRUE(acc.truncated);
  // The target is send, and name is only the focused field. It is recorded as a field even though
  // the walk never got to it, while the node count stays at 2000.
  ASSERT_NE(fieldOf(acc, id("name")), nullptr);
  EXPECT_EQ((*fieldOf(acc, id("name")))["text"], "Ada");
}

TEST_F(ContextCaptureTest, FocusedFieldOutsideTheScopeIsLeftOut) {
  // The focus moves to the web window while the invoice is captured, so keeping the focused field
  // must not pull in content from another window.
  desktop().apply(sim::focus("coupon"));
  EXPECT_EQ(fieldOf(capture("invoice", "send"), id("coupon")), nullptr);
}

TEST_F(ContextCaptureTest, ElementAtDepth40IsRecordedButNotEntered) {
  sim::Scene scene = bindingScene();
  NodeSpec leaf = node("AXStaticText", "deep41").value("below");
  NodeSpec chain = node("AXGroup", "deep40").child(std::move(leaf));
  // The chain is built from the inside out: deep40 already holds the leaf, and each pass wraps it
  // once more until deep1 is outermost. With the window at depth 0, the number in each name is the
  // element's depth.
  for (int depth = 39; depth >= 1; --depth) {
    chain = NodeSpec("AXGroup").named("deep" + std::to_string(depth)).child(std::move(chain));
  }
  scene.apps[0].root.children[1].child(std::move(chain));
  load(scene);

  ContextAccumulator acc = capture("invoice", "send");
  EXPECT_TRUE(hasNode(acc, id("deep40")));
  EXPECT_FALSE(hasNode(acc, id("deep41")));
  EXPECT_FALSE(acc.complete);
  // deep41 was left unvisited, so stopping at the depth limit counts as truncation.
  EXPECT_TRUE(acc.truncated);
}

TEST_F(ContextCaptureTest, WalkStopsAfterTwoSeconds) {
  sim::Scene scene = bindingScene();
  for (NodeSpec& t : texts("slow", 300)) scene.apps[0].root.children[1].child(std::move(t));
  // At 0.01 a call, two seconds allow about 200 calls. Each element needs at least one, so the 300
  // added texts cannot all be recorded.
  scene.apps[0].callCost = 0.01;
  load(scene);

  ContextAccumulator acc = capture("invoice", "send");
  EXPECT_LT(acc.nodes.size(), 300u);
  EXPECT_FALSE(acc.complete);
  EXPECT_TRUE(acc.truncated);
}

// ---- facts ----

class BindingFactsTest : public ContextCaptureTest {
 protected:
  // The window is fixed to the invoice, so targets have to live there. With context, every call
  // captures again, so two calls compare two separate readings of the desktop.
  std::optional<std::string> digestOf(const char* target, bool withContext) {
    if (!withContext) return bindingFacts(element(target), kLedger, kInvoiceWindow, nullptr);
    ContextAccumulator acc = capture("invoice", target);
    return bindingFacts(element(target), kLedger, kInvoiceWindow, &acc);
  }
};

TEST_F(BindingFactsTest, FactsOfATarget) {
  std::optional<Json> facts = targetFacts(element("name"), kLedger, kInvoiceWindow, nullptr);
  ASSERT_TRUE(facts);
  // The facts are the description without the readable value, whose digest and length remain.
  // Attributes the field lacks, such as AXHelp, appear as "" and not as missing keys, and
  // identities are the elements' hash() values.
  Json expected = describeTarget(element("name"));
  expected.erase("value");
  expected.update(Json{{"AXTitle", "Name"},
                       {"AXDescription", ""},
                       {"AXHelp", ""},
                       {"AXPlaceholderValue", ""},
                       {"identity", element("name").hash()},
                       {"windowId", kInvoiceWindow},
                       {"pid", kLedger},
                       {"url", ""},
                       {"windowIdentity", element("invoice").hash()},
                       {"windowTitle", "Invoice 7"},
                       {"defaultIdentity", element("send").hash()},
                       {"defaultTitle", "Send"},
                       {"defaultDescription", ""}});
  EXPECT_EQ(*facts, expected);
}

TEST_F(BindingFactsTest, WebPageAndNoDefaultButton) {
  std::optional<Json> facts = targetFacts(element("coupon"), kLedger, kWebWindow, nullptr);
  ASSERT_TRUE(facts);
  // Only scheme, host and port stay readable, with the host in lower case. The digest is taken
  // over the full original address, so a change of path or query still shows.
  EXPECT_EQ((*facts)["url"], "https://shop.example:8443");
  EXPECT_EQ((*facts)["urlDigest"], bindingHash("https://Shop.Example:8443/cart?x=1"));
  // Without a default button the keys are absent, not empty.
  for (const char* key : {"defaultIdentity", "defaultTitle", "defaultDescription"}) {
    EXPECT_FALSE(facts->contains(key)) << key;
  }
}

TEST_F(BindingFactsTest, ContextDigestOnlyWithContext) {
  ContextAccumulator acc = capture("invoice", "name");
  // The same accumulator supplies both sides, so this compares the stored digest with its source
  // and not with a second capture.
  EXPECT_EQ((*targetFacts(element("name"), kLedger, kInvoiceWindow, &acc))["contextDigest"], *acc.digest());
  EXPECT_FALSE(targetFacts(element("name"), kLedger, kInvoiceWindow, nullptr)->contains("contextDigest"));
}

TEST_F(BindingFactsTest, DigestChangesWithEveryBoundFact) {
  struct Case {
    const char* what;
    std::function<void(sim::Desktop&)> change;
    bool withContext;
  };
  // Cases marked false must alter the digest through the target's own facts. Those marked true
  // concern other elements and can only show up through the captured context. "text far away"
  // changes a text that is recorded as a node only, so nodes have to count too, and the added
  // field raises the number of editable fields from 2 to 3.
  const Case cases[] = {
      {"window title",
       [](sim::Desktop& d) { d.setAttribute("invoice", "AXTitle", std::string("Invoice 8")); }, false},
      {"default button title", [](sim::Desktop& d) { d.setAttribute("send", "AXTitle", std::string("Pay")); },
       false},
      {"default button",
       [](sim::Desktop& d) { d.setAttribute("invoice", "AXDefaultButton", d.element("cancel")); }, false},
      {"value", [](sim::Desktop& d) { d.setAttribute("name", "AXValue", std::string("Bob")); }, false},
      {"help", [](sim::Desktop& d) { d.setAttribute("name", "AXHelp", std::string("Your name")); }, false},
      {"other field", [](sim::Desktop& d) { d.setAttribute("notes", "AXValue", std::string("second")); },
       true},
      {"neighbour text", [](sim::Desktop& d) { d.setAttribute("nameLabel", "AXValue", std::string("Nom:")); },
       true},
      {"text far away",
       [](sim::Desktop& d) { d.setAttribute("noteLabel", "AXValue", std::string("Due now")); }, true},
      {"added field",
       [](sim::Desktop& d) { d.apply(sim::addNodes("form", {NodeSpec("AXTextField").value("")})); }, true},
  };
  for (const auto& c : cases) {
    load(bindingScene());
    std::optional<std::string> before = digestOf("name", c.withContext);
    ASSERT_TRUE(before);
    // A second reading without any change must match, or the inequality below could pass by
    // accident.
    EXPECT_EQ(digestOf("name", c.withContext), before) << "nothing changed: " << c.what;
    c.change(desktop());
    EXPECT_NE(digestOf("name", c.withContext), before) << c.what;
  }
}

TEST_F(BindingFactsTest, DigestChangesWithTheControlsState) {
  struct Case {
    const char* what;
    const char* attribute;
    platform::Value before, after;
  };
  // The checkbox values are spelled int64_t so that they are stored as integers, apart from the
  // true and false of the other cases. "mixed" goes from 1 to 2, so a digest that only told zero
  // from non-zero would miss it.
  const Case cases[] = {
      {"checked", "AXValue", int64_t{0}, int64_t{1}},
      {"mixed", "AXValue", int64_t{1}, int64_t{2}},
      {"selected", "AXSelected", false, true},
      {"expanded", "AXExpanded", false, true},
      {"enabled", "AXEnabled", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Scene scene = bindingScene();
    scene.apps[0].root.children[1].child(NodeSpec("AXCheckBox").named("agree").title("Agree").at(300, 40, 50, 20));
    scene.apps[0].root.children[1].child(NodeSpec("AXSlider").named("volume").value(0.25).at(300, 70, 50, 20));
    load(scene);
    // The starting state is set explicitly, so the two digests differ in this one attribute only.
    desktop().setAttribute("agree", c.attribute, c.before);
    std::optional<std::string> before = digestOf("agree", false);
    ASSERT_TRUE(before);
    desktop().setAttribute("agree", c.attribute, c.after);
    EXPECT_NE(digestOf("agree", false), before);
  }
  // The scene loaded by the last case is still in place and holds the slider. Going from 0.25 to
  // 0.5 would go unnoticed if the value were reduced to a whole number, since both would become 0.
  std::optional<std::string> slider = digestOf("volume", false);
  desktop().setAttribute("volume", "AXValue", 0.5);
  EXPECT_NE(digestOf("volume", false), slider) << "numeric value";
}

TEST_F(BindingFactsTest, PasswordChangeIsInvisible) {
  // The password's value never enters the facts, so typing in it cannot be noticed, nor leaked.
  std::optional<std::string> before = digestOf("password", true);
  desktop().setAttribute("password", "AXValue", std::string("another"));
  EXPECT_EQ(digestOf("password", true), before);
}

TEST_F(BindingFactsTest, UndigestableFactsGiveNone) {
  // The byte 0xff cannot occur in UTF-8. One such attribute leaves the target without any digest,
  // instead of with a digest of altered text.
  desktop().setAttribute("name", "AXHelp", std::string("bad \xff"));
  EXPECT_EQ(digestOf("name", false), std::nullopt);
}

}  // namespace
}  // namespace tamsel::binding
