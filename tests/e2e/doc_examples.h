#pragma once

// The request-and-reply examples of the Markdown pages in docs/. An example
// is a fenced block tagged jsonl right below a marker line naming its scene:
//
//   <!-- example: tests/scenes/text_editor.json -->      (or <!-- example --> for the empty desktop)
//   ```jsonl
//   > {"cmd":"find","id":1,"pid":501,"text":"Save"}
//   < {"count":3,"id":1,"ok":true}
//   ```
//
// "> " starts a request (one line, sent as written); "< " starts its reply,
// which may go on over the following lines. The string "…" in a reply
// matches any value; an array whose last item is "…" matches any array that
// starts with the items before it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::e2e {

struct DocExchange {
  int line = 0;  ///< line of the request on the page
  std::string request;
  std::string reply;  ///< the page's text of the reply
};

struct DocExample {
  int line = 0;                      ///< line of the marker on the page
  std::optional<std::string> scene;  ///< relative to the source tree; none: the empty desktop
  std::vector<DocExchange> exchanges;
};

struct DocPage {
  std::vector<DocExample> examples;
  std::vector<std::string> problems;  ///< "line N: what is wrong"
};

/// Reads every example of a page. With `jsonMustBeExample`, a json or jsonl
/// block without a marker is a problem: such a page shows no unchecked JSON.
DocPage parseDocPage(const std::string& text, bool jsonMustBeExample);

/// Whether a reply matches the page's reply, with the wildcards above.
bool matchesDocReply(const nlohmann::json& expected, const nlohmann::json& actual);

}  // namespace tamsel::e2e
