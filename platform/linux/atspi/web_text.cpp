// A web page's texts: which objects show words of their own, and which are runs of a parent that shows them.
#include "platform/linux/atspi/web_text.h"

#include <atspi/atspi-constants.h>

#include <string_view>

namespace tamsel::linuxdesk {
namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

/// The words a block shows of its own, none when only other objects' places and space.
std::optional<std::string> ownWords(const Node& n) {
  if (!(n.have & kText) || !n.text) return std::nullopt;
  std::optional<std::string> shown = shownText(*n.text);
  if (!shown || trimmed(*shown).empty()) return std::nullopt;
  return shown;
}

/// Whether the parent's record shows the text of its runs: its value is
/// its text (a paragraph, a cell, a block) or its label its name (a link,
/// a button, a heading).
bool showsRuns(const Node& p) {
  if (!(p.have & kRole)) return false;
  switch (p.role) {
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
      return (p.ifaces & kHasText) != 0;
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_HEADING:
      return !trimmed(p.name).empty();
    default:
      return false;
  }
}

/// Whether a control's label already says these words.
bool namedBy(const Node& p, std::string_view words) {
  if (!(p.have & kRole) || !(p.have & kProps)) return false;
  const bool labelled = p.role == ATSPI_ROLE_LINK || p.role == ATSPI_ROLE_PUSH_BUTTON ||
                        p.role == ATSPI_ROLE_HEADING;
  return labelled && trimmed(p.name) == trimmed(words);
}

}  // namespace

void webTextFacts(NodeStore& store, Node& n, const Node* lister, NodeFacts& facts, int timeoutMs) {
  if (!(n.ifaces & kHasText)) return;
  if (n.role == ATSPI_ROLE_STATIC && !(n.ifaces & kHasHyperlink)) {
    facts.textRun = lister != nullptr && showsRuns(*lister);
    return;
  }
  if (n.role != ATSPI_ROLE_SECTION) return;
  store.send(n, kText, timeoutMs);
  store.collect(n, kText, deadlineAfter(timeoutMs));
  const std::optional<std::string> words = ownWords(n);
  if (!words) return;
  if (lister && namedBy(*lister, *words)) {
    facts.textRun = true;
  } else {
    facts.textShown = true;
  }
}

}  // namespace tamsel::linuxdesk
