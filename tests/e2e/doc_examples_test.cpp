// The examples on the documentation pages are real runs: each one is fed to
// tamsel-cu-sim on its scene and every reply must match the page.
#include "tests/e2e/doc_examples.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// runExample puts this value both into the hello request and on the child's secret descriptor; the
// two must agree for the handshake to succeed.
const std::string SECRET = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Pages that may show JSON only as tested examples.
const std::vector<std::string> CHECKED_PAGES = {"docs/protocol.md", "docs/agents.md"};

// A file that cannot be opened reads as empty text, which parses to no examples and no problems.
// For the checked pages TheReferencePagesCarryExamples notices that.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> pages() {
  std::vector<std::string> out = {"README.md"};
  // Only the top level of docs is listed, and in no defined order, hence the sort below.
  for (const auto& entry : fs::directory_iterator(fs::path(TAMSEL_SOURCE_DIR) / "docs")) {
    if (entry.path().extension() == ".md") out.push_back("docs/" + entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool isChecked(const std::string& page) {
  return std::find(CHECKED_PAGES.begin(), CHECKED_PAGES.end(), page) != CHECKED_PAGES.end();
}

// A hello on the page shows its secret as "…"; the run needs the real one.
std::string withSecret(const std::string& request, bool& isHello) {
  // A request that is not JSON becomes a discarded value, is no object, and is sent unchanged, so
  // a page can show how malformed input is answered.
  json j = json::parse(request, nullptr, false);
  isHello = j.is_object() && j.value("cmd", json()) == "hello";
  // A hello with any other secret, or none, also goes out as written, but isHello is already set,
  // so runExample adds no hello of its own.
  if (!isHello || j.value("secret", json()) != "…") return request;
  j["secret"] = SECRET;
  return j.dump();
}

// Owns a temporary directory for as long as the object lives. The process id in the name keeps
// test processes running at the same time apart.
class ScratchDir {
 public:
  ScratchDir() : path_(fs::temp_directory_path() / ("tamsel-doc-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Feeds all requests of one example to a single simulator process as one input and pairs the reply
// lines with the exchanges by position.
void runExample(const std::string& page, const DocExample& example, const fs::path& cwd) {
  SCOPED_TRACE(page + ":" + std::to_string(example.line));
  std::string input;
  bool anyHello = false;
  for (const DocExchange& x : example.exchanges) {
    bool hello = false;
    input += withSecret(x.request, hello) + "\n";
    anyHello = anyHello || hello;
  }
  // An example that shows no hello gets a hidden one in front. Its reply is the first output line
  // and is skipped below: two exchanges then need three lines, and exchange 0 is compared with
  // lines[1].
  if (!anyHello) input = json{{"cmd", "hello"}, {"id", 0}, {"secret", SECRET}}.dump() + "\n" + input;

  std::vector<std::string> argv = {binary("tamsel-cu-sim"), "serve"};
  if (example.scene) argv.push_back((fs::path(TAMSEL_SOURCE_DIR) / *example.scene).string());
  // The arguments are command line, additional environment, standard input, text for descriptor 3
  // and working directory.
  ProcessSpec spec(argv, {}, input, SECRET + "\n", cwd.string());
  spec.timeoutSeconds = 120;
  ProcessResult r = runProcess(spec);

  std::vector<std::string> lines = r.lines();
  const size_t skip = anyHello ? 0 : 1;
  if (!anyHello) {
    // Must come before lines[0] is used; a simulator that failed to start would leave nothing to
    // index.
    ASSERT_FALSE(lines.empty()) << "no reply at all; standard error: " << r.err;
    ASSERT_EQ(r.reply(0)["ok"], true) << "the hidden hello failed: " << lines[0];
  }
  // Fatal because the loop indexes lines[i + skip] without a further check. A missing or surplus
  // reply would also pair requests with the wrong answers.
  ASSERT_EQ(lines.size(), example.exchanges.size() + skip) << "standard error: " << r.err;
  for (size_t i = 0; i < example.exchanges.size(); ++i) {
    const DocExchange& x = example.exchanges[i];
    json expected = json::parse(x.reply, nullptr, false);
    json actual = json::parse(lines[i + skip], nullptr, false);
    EXPECT_TRUE(matchesDocReply(expected, actual))
        << page << ":" << x.line << ": the reply to\n  " << x.request << "\nis now\n  " << lines[i + skip]
        << "\nand the page says\n  " << expected.dump();
  }
}

TEST(DocExamplesTest, EveryExampleOnThePagesAnswersAsShown) {
  ScratchDir scratch;
  for (const std::string& page : pages()) {
    DocPage parsed = parseDocPage(readFile(fs::path(TAMSEL_SOURCE_DIR) / page), isChecked(page));
    // These failures are not fatal, so the examples that could be read still run.
    for (const std::string& p : parsed.problems) ADD_FAILURE() << page << ": " << p;
    for (const DocExample& example : parsed.examples) runExample(page, example, scratch.path());
  }
}

// The test above would pass on a page without a single example; this one keeps the checked pages
// from silently losing theirs.
TEST(DocExamplesTest, TheReferencePagesCarryExamples) {
  for (const std::string& page : CHECKED_PAGES) {
    DocPage parsed = parseDocPage(readFile(fs::path(TAMSEL_SOURCE_DIR) / page), true);
    EXPECT_FALSE(parsed.examples.empty()) << page;
  }
}

TEST(DocExamplesTest, MarkersAndBlocks) {
  struct Case {
    const char* name;
    std::string text;
    bool checked;
    size_t examples;
    size_t exchanges;  // of the first example
    size_t problems;
  };
  // A fault is counted once unless it breaks two rules. "reply first" gives two problems, a reply
  // without a request and an example without requests, while a missing reply is not reported as
  // bad JSON as well.
  const Case cases[] = {
      {"scene and two exchanges",
       "<!-- example: tests/scenes/x.json -->\n```jsonl\n> {\"cmd\":\"a\"}\n< {\"ok\":true}\n"
       "> {\"cmd\":\"b\"}\n< {\n  \"ok\": false\n}\n```\n",
       true, 1, 2, 0},
      {"empty desktop", "<!-- example -->\n```jsonl\n> {}\n< {}\n```\n", true, 1, 1, 0},
      {"jsonl without marker", "```jsonl\n> {}\n< {}\n```\n", false, 0, 0, 1},
      {"json without marker on a checked page", "```json\n{\"ok\":true}\n```\n", true, 0, 0, 1},
      {"json without marker elsewhere", "```json\n{\"ok\":true}\n```\n", false, 0, 0, 0},
      {"marker over a json block", "<!-- example -->\n```json\n{}\n```\n", true, 0, 0, 1},
      {"request without reply", "<!-- example -->\n```jsonl\n> {}\n> {}\n< {}\n```\n", true, 1, 2, 1},
      {"last request without reply", "<!-- example -->\n```jsonl\n> {}\n```\n", true, 1, 1, 1},
      {"reply first", "<!-- example -->\n```jsonl\n< {}\n```\n", true, 1, 0, 2},
      {"reply not JSON", "<!-- example -->\n```jsonl\n> {}\n< {\"ok\":\n```\n", true, 1, 1, 1},
      {"stray text", "<!-- example -->\n```jsonl\nhello\n> {}\n< {}\n```\n", true, 1, 1, 1},
      {"other code blocks", "```sh\n> {}\n```\n    {\"cmd\":1}\n", true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocPage page = parseDocPage(c.text, c.checked);
    EXPECT_EQ(page.examples.size(), c.examples);
    if (!page.examples.empty()) {
      EXPECT_EQ(page.examples[0].exchanges.size(), c.exchanges);
    }
    EXPECT_EQ(page.problems.size(), c.problems) << (page.problems.empty() ? "" : page.problems[0]);
  }
  DocPage page =
      parseDocPage("text\n<!-- example: tests/scenes/x.json -->\n```jsonl\n> {\"id\":1}\n< {}\n```\n", true);
  ASSERT_EQ(page.examples.size(), 1u);
  EXPECT_EQ(page.examples[0].line, 2);
  EXPECT_EQ(page.examples[0].scene, "tests/scenes/x.json");
  EXPECT_EQ(page.examples[0].exchanges[0].line, 4);
  EXPECT_EQ(page.examples[0].exchanges[0].request, "{\"id\":1}");
}

TEST(DocExamplesTest, RepliesMatchWithWildcards) {
  struct Case {
    const char* expected;
    const char* actual;
    bool matches;
  };
  // The expected side is the page's text and the only one where "…" is a wildcard. It stands for a
  // value of any type, but the member itself must be there: {"pid":"…"} does not match {}.
  const Case cases[] = {
      {R"({"ok":true,"id":1})", R"({"id":1,"ok":true})", true},
      {R"({"ok":true})", R"({"ok":true,"delivery":"uncertain"})", false},
      {R"({"ok":true,"delivery":"uncertain"})", R"({"ok":true})", false},
      {R"({"targetToken":"…"})", R"({"targetToken":"6F1C-..."})", true},
      {R"({"pid":"…"})", R"({"pid":4711})", true},
      {R"({"pid":"…"})", R"({})", false},
      {R"({"frame":{"x":1,"y":2}})", R"({"frame":{"x":1,"y":3}})", false},
      {R"({"scale":2})", R"({"scale":2.0})", true},
      {R"([1,2])", R"([1,2,3])", false},
      {R"([1,2,"…"])", R"([1,2,3,4])", true},
      {R"([1,2,"…"])", R"([1,2])", true},
      {R"([1,2,"…"])", R"([1])", false},
      {R"([1,2,"…"])", R"([2,1,3])", false},
      {R"(["…"])", R"([])", true},
      {R"("text")", R"("Text")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " vs " + c.actual);
    EXPECT_EQ(matchesDocReply(json::parse(c.expected), json::parse(c.actual)), c.matches);
  }
}

}  // namespace
}  // namespace tamsel::e2e
