/*
 * Turns the text of a Markdown page into request-and-reply examples plus a list of problems, and
 * compares an expected JSON reply with an actual one. parseDocPage walks the page fence by fence,
 * looks at the line above each opening fence for a marker, and hands the body of a marked jsonl
 * block to readExample. Both append to the same problem list instead of throwing, so one pass can
 * report several faults by line number. matchesDocReply is independent of the parsing and works on
 * JSON values the caller has already parsed.
 */
#include "tests/e2e/doc_examples.h"

#include <regex>
#include <sstream>

namespace tamsel::e2e {

namespace {

const std::string ANY = "…";

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

struct Marker {
  std::optional<std::string> scene;
};

std::optional<Marker> markerOf(const std::string& line) {
  // Group 1 is the scene and takes no spaces, so a marker whose path contains a blank does not
  // match and its block counts as unmarked.
  static const std::regex form(R"(^<!--\s*example(?::\s*(\S+))?\s*-->$)");
  std::smatch m;
  std::string t = trimmed(line);
  if (!std::regex_match(t, m, form)) return std::nullopt;
  Marker marker;
  if (m[1].matched) marker.scene = m[1].str();
  return marker;
}

std::string problem(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// The body of one example block, lines [begin, end) of the page.
DocExample readExample(const std::vector<std::string>& lines, size_t begin, size_t end, const Marker& marker,
                       int markerLine, std::vector<std::string>& problems) {
  DocExample example{markerLine, marker.scene, {}};
  // True while the newest exchange has its reply; later lines without a prefix then continue that
  // reply.
  bool inReply = false;
  for (size_t i = begin; i < end; ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i) + 1;
    if (startsWith(line, "> ")) {
      // The line reported is that of the new request. The unanswered one stays in the list with an
      // empty reply.
      if (!example.exchanges.empty() && !inReply)
        problems.push_back(problem(number, "request without reply"));
      example.exchanges.push_back({number, line.substr(2), ""});
      inReply = false;
    } else if (startsWith(line, "< ")) {
      if (example.exchanges.empty() || inReply) {
        problems.push_back(problem(number, "reply without request"));
        continue;
      }
      example.exchanges.back().reply = line.substr(2);
      inReply = true;
    } else if (inReply) {
      // Blank and stray lines are appended too, so stray text after a reply surfaces below as a
      // reply that is not JSON.
      example.exchanges.back().reply += "\n" + line;
    } else if (!trimmed(line).empty()) {
      problems.push_back(problem(number, "neither \"> \" request nor \"< \" reply"));
    }
  }
  if (example.exchanges.empty()) problems.push_back(problem(markerLine, "example without requests"));
  if (!example.exchanges.empty() && !inReply) {
    problems.push_back(problem(example.exchanges.back().line, "request without reply"));
  }
  for (const DocExchange& x : example.exchanges) {
    // With false as the third argument a syntax error gives a discarded value instead of an
    // exception. An unanswered request has an empty reply and was reported above, so it is not
    // reported twice.
    if (!x.reply.empty() && nlohmann::json::parse(x.reply, nullptr, false).is_discarded()) {
      problems.push_back(problem(x.line, "the reply is not JSON"));
    }
  }
  return example;
}

}  // namespace

DocPage parseDocPage(const std::string& text, bool jsonMustBeExample) {
  DocPage page;
  std::vector<std::string> lines = splitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!startsWith(lines[i], "```")) continue;
    const std::string tag = trimmed(lines[i].substr(3));
    // Without a closing fence this stops at lines.size(), and the block runs to the end of the
    // page.
    size_t close = i + 1;
    while (close < lines.size() && !startsWith(lines[close], "```")) ++close;
    std::optional<Marker> marker = i > 0 ? markerOf(lines[i - 1]) : std::nullopt;
    const int number = static_cast<int>(i) + 1;
    if (marker && tag != "jsonl") {
      page.problems.push_back(problem(number, "an example block is tagged jsonl"));
    } else if (marker) {
      page.examples.push_back(readExample(lines, i + 1, close, *marker, number - 1, page.problems));
    } else if (tag == "jsonl" || (jsonMustBeExample && tag == "json")) {
      page.problems.push_back(
          problem(number, "JSON block without an example marker: put <!-- example: SCENE --> above it"));
    }
    // Resumes at the closing fence, which ++i then steps over; otherwise it would be read as the
    // opening of another block.
    i = close;
  }
  return page;
}

bool matchesDocReply(const nlohmann::json& expected, const nlohmann::json& actual) {
  if (expected.is_string() && expected.get<std::string>() == ANY) return true;
  if (expected.is_object()) {
    // Equal sizes plus every expected key being found mean the key sets are the same, so an
    // additional member in the reply fails the match.
    if (!actual.is_object() || expected.size() != actual.size()) return false;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      auto found = actual.find(it.key());
      if (found == actual.end() || !matchesDocReply(it.value(), *found)) return false;
    }
    return true;
  }
  if (expected.is_array()) {
    if (!actual.is_array()) return false;
    // For [1,2,"…"] shown is 2: [1,2] and [1,2,3,4] match, [1] is too short.
    const bool prefix = !expected.empty() && expected.back().is_string() && expected.back() == ANY;
    const size_t shown = prefix ? expected.size() - 1 : expected.size();
    if (prefix ? actual.size() < shown : actual.size() != shown) return false;
    for (size_t i = 0; i < shown; ++i) {
      if (!matchesDocReply(expected[i], actual[i])) return false;
    }
    return true;
  }
  // Numbers compare by value, so 2 on the page matches 2.0 in the reply.
  if (expected.is_number() && actual.is_number()) return expected.get<double>() == actual.get<double>();
  return expected == actual;
}

}  // namespace tamsel::e2e
