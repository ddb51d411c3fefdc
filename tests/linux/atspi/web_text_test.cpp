// Which of a web page's objects shows a text: each text one record, in Chromium's shape and in Firefox's.
#include "platform/linux/atspi/web_text.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <optional>

namespace tamsel::linuxdesk {
namespace {

// The test decides, for one object and the object that lists it, which of the two shows a text, so
// that no text is recorded twice. A case describes both objects as shapes, nodeOf turns each into
// a node that looks already read, and webTextFacts sets two flags in the facts. The shapes cover
// Chromium's runs, which are plain text objects, and Firefox's blocks, which are also embedded in
// their parent's text.
struct Shape {
  uint32_t role;
  uint32_t ifaces;
  std::string text;  ///< held as read; "" for none
  std::string name;
};

Node nodeOf(const Shape& s, const char* path) {
  Node n;
  n.object = ObjectRef{":1.1", path};
  n.role = s.role;
  n.ifaces = s.ifaces;
  n.name = s.name;
  // Marks these parts as already read. The text is marked only when the object has the text
  // interface, so an object without it differs from one whose text is empty.
  n.have = kProps | kRole | kState | kIfaces;
  if (s.ifaces & kHasText) {
    n.text = s.text;
    n.have |= kText;
  }
  return n;
}

TEST(WebText, EachTextIsShownByOneObject) {
  constexpr uint32_t kRun = kHasText;                  // Chromium's static: no place in its parent's text
  // The hyperlink interface tells an object embedded in its parent's text, where U+FFFC stands for
  // it, from a run whose words the parent's text repeats.
  constexpr uint32_t kEmbedded = kHasText | kHasHyperlink;
  const std::string object = "\xEF\xBF\xBC";
  struct Case {
    const char* what;
    Shape node;
    std::optional<Shape> lister;
    // At most one of the two is expected: shown means the object itself carries the text, run
    // means its lister already does. Both are false where neither can be said, as for a run whose
    // lister is unknown.
    bool shown, run;
  };
  // For a block inside a link or button the name decides. "YouTube " equals its link's name but
  // for the trailing blank, so it is a run; "Search the web now" says more than "Search the web",
  // so it is shown.
  const Case cases[] = {
      {"a run of a paragraph", {ATSPI_ROLE_STATIC, kRun, "Quokka", "Quokka"}, Shape{ATSPI_ROLE_PARAGRAPH, kEmbedded, "Quokka", ""},
       false, true},
      {"a run of a block", {ATSPI_ROLE_STATIC, kRun, "Wombat", "Wombat"}, Shape{ATSPI_ROLE_SECTION, kEmbedded, "Wombat is", ""},
       false, true},
      {"a run of a link", {ATSPI_ROLE_STATIC, kRun, "desk", "desk"}, Shape{ATSPI_ROLE_LINK, kEmbedded, "desk", "desk"}, false,
       true},
      {"a run under a panel, whose record shows nothing", {ATSPI_ROLE_STATIC, kRun, "Stability", "Stability"},
       Shape{ATSPI_ROLE_PANEL, kEmbedded, "", ""}, false, false},
      {"a run whose lister is not known", {ATSPI_ROLE_STATIC, kRun, "x", "x"}, std::nullopt, false, false},
      {"Firefox's static, an object in its paragraph's text", {ATSPI_ROLE_STATIC, kEmbedded, "www", ""},
       Shape{ATSPI_ROLE_PARAGRAPH, kEmbedded, "at " + object, ""}, false, false},
      {"Firefox's block with words", {ATSPI_ROLE_SECTION, kEmbedded, "Opening hours", ""},
       Shape{ATSPI_ROLE_DOCUMENT_WEB, kEmbedded, object, "page"}, true, false},
      {"a block of other objects only", {ATSPI_ROLE_SECTION, kEmbedded, object + " " + object, ""},
       Shape{ATSPI_ROLE_DOCUMENT_WEB, kEmbedded, object, "page"}, false, false},
      {"a block repeating its link's name", {ATSPI_ROLE_SECTION, kEmbedded, "YouTube ", ""},
       Shape{ATSPI_ROLE_LINK, kEmbedded, object, "YouTube"}, false, true},
      {"a block saying more than its button's name", {ATSPI_ROLE_SECTION, kEmbedded, "Search the web now", ""},
       Shape{ATSPI_ROLE_PUSH_BUTTON, kEmbedded, object, "Search the web"}, true, false},
      {"a paragraph keeps its own translation", {ATSPI_ROLE_PARAGRAPH, kEmbedded, "Quokka", ""},
       Shape{ATSPI_ROLE_DOCUMENT_WEB, kEmbedded, object, "page"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeStore store;
    Node n = nodeOf(c.node, "/n");
    std::optional<Node> lister;
    if (c.lister) lister = nodeOf(*c.lister, "/p");
    // Fresh for each case, so no flag carries over from the one before.
    NodeFacts facts;
    webTextFacts(store, n, lister ? &*lister : nullptr, facts, 100);
    EXPECT_EQ(facts.textShown, c.shown);
    EXPECT_EQ(facts.textRun, c.run);
  }
}

}  // namespace
}  // namespace tamsel::linuxdesk
