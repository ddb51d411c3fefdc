// Documents' text through the helper's commands: a page's paragraphs and
// plain blocks in both browsers (each text once, the page's origin as "url")
// and a paragraph typed into LibreOffice Writer are records with their text,
// and "find" counts what the observation shows. pyatspi reads the same
// paragraphs as the independent reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "tests/desktop/support/app_group.h"
#include "tests/desktop/support/browser_options.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

std::optional<Json> tryDispatch(const Json& request) {
  try {
    return dispatch(request);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// pyatspi's texts of the application's showing paragraphs.
std::vector<std::string> independentParagraphs(platform::Pid pid) {
  std::vector<std::string> out;
  auto text = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_texts.py " +
                            std::to_string(pid) + " 2>/dev/null");
  if (!text) return out;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    auto j = Json::parse(line, nullptr, false);
    if (j.is_object()) out.push_back(j.value("text", ""));
  }
  return out;
}

bool shows(const Json& record, const std::string& text) {
  return record.value("label", "").find(text) != std::string::npos ||
         record.value("value", "").find(text) != std::string::npos;
}

size_t recordsShowing(const Json& reply, const std::string& text) {
  const auto& e = reply["elements"];
  return std::count_if(e.begin(), e.end(), [&](const Json& r) { return shows(r, text); });
}

bool hasValue(const Json& reply, const std::string& value) {
  const auto& e = reply["elements"];
  return std::any_of(e.begin(), e.end(), [&](const Json& r) { return r.value("value", "") == value; });
}

Json observe(platform::Pid pid) { return dispatch({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}}); }

int64_t findCount(platform::Pid pid, const std::string& text) {
  return dispatch({{"cmd", "find"}, {"pid", pid}, {"text", text}})["count"].get<int64_t>();
}

// Seconds one call of `f` takes.
template <typename F>
double timed(F f) {
  const double start = monotonicSeconds();
  f();
  return monotonicSeconds() - start;
}

struct BrowserCase {
  const char* name;
  std::vector<std::string> argv;
};
void PrintTo(const BrowserCase& c, std::ostream* os) { *os << c.name; }

// The pages are served over HTTP on a port of this test process's own, so
// that the page has an origin (a file has none) and parallel runs do not meet.
int pagePort() { return 20000 + static_cast<int>(getpid() % 20000); }

std::vector<BrowserCase> browsers() {
  const std::string page = "http://127.0.0.1:" + std::to_string(pagePort()) + "/document.html";
  std::vector<std::string> chromium{"chromium"};
  for (auto& option : chromiumOptions({page})) chromium.push_back(option);
  std::vector<std::string> firefox{"firefox-esr"};
  for (auto& option : firefoxOptions({page})) firefox.push_back(option);
  return {{"Chromium", chromium}, {"Firefox", firefox}};
}

class BrowserDocumentTest : public LinuxPlatformFixture<::testing::TestWithParam<BrowserCase>> {
 protected:
  BrowserDocumentTest() : LinuxPlatformFixture({.pyatspi = true}) {}
};

TEST_P(BrowserDocumentTest, ParagraphsAreRecordsWithTheirTextAndFindCountsWhatObserveShows) {
  if (!platform_) return;
  const BrowserCase& c = GetParam();
  if (!commandOutput("command -v '" + c.argv[0] + "' >/dev/null")) GTEST_SKIP() << c.argv[0];
  auto server = DesktopApp::start("/usr/bin/python3", {"-m", "http.server", std::to_string(pagePort()), "--bind",
                                                      "127.0.0.1", "--directory", TAMSEL_SOURCE_DIR "/tests/desktop/pages"});
  ASSERT_TRUE(server);
  auto app = AppGroup::start(c.argv);
  ASSERT_TRUE(app) << c.argv[0];

  // The page has loaded once its button shows.
  platform::Pid pid = 0;
  Json reply;
  ASSERT_TRUE(eventually(
      [&] {
        auto owner = app->windowOwner();
        if (!owner) return false;
        pid = *owner;
        auto r = tryDispatch({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}});
        if (!r || recordsShowing(*r, "Submit order") == 0) return false;
        reply = *r;
        return true;
      },
      120))
      << c.name << " showed no page";
  pauseSeconds(1);
  const double observeSeconds = timed([&] { reply = observe(pid); });

  // Each paragraph pyatspi reads is a record holding that text.
  const auto theirs = independentParagraphs(pid);
  EXPECT_EQ(theirs.size(), 2u);
  for (const auto& text : theirs) EXPECT_TRUE(hasValue(reply, text)) << text << "\n" << reply["elements"].dump();
  EXPECT_TRUE(hasValue(reply, "Quokka sightings rose in the spring survey."));
  // Each text once: Chromium's runs of a paragraph's text are objects of
  // their own; a plain block (a div) shows its words, runs inside or not.
  for (const char* text : {"Quokka sightings rose in the spring survey.", "Opening hours are nine to five.",
                           "Wombat burrows are square."}) {
    EXPECT_TRUE(hasValue(reply, text)) << text << "\n" << reply["elements"].dump();
    EXPECT_EQ(recordsShowing(reply, text), 1u) << text << "\n" << reply["elements"].dump();
  }
  EXPECT_EQ(recordsShowing(reply, "the front desk"), 1u) << reply["elements"].dump();
  EXPECT_EQ(reply.value("url", ""), "http://127.0.0.1:" + std::to_string(pagePort()));

  // Words shown only inside the page: as many elements as records show them.
  int64_t found = 0;
  const double findSeconds = timed([&] { found = findCount(pid, "Quokka"); });
  for (const char* word : {"Quokka", "Submit", "printed copies", "Wombat"}) {
    const size_t shown = recordsShowing(reply, word);
    EXPECT_GE(shown, 1u) << word;
    EXPECT_EQ(findCount(pid, word), static_cast<int64_t>(shown)) << word;
  }
  EXPECT_GE(found, 1);
  EXPECT_EQ(findCount(pid, "quokka"), 0);
  std::printf("[ledger] %s document: %zu records, observe %.0f ms, find %.0f ms\n", c.name,
              reply["elements"].size(), observeSeconds * 1000, findSeconds * 1000);
  EXPECT_TRUE(app->groupAlive());
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserDocumentTest, ::testing::ValuesIn(browsers()),
                         [](const ::testing::TestParamInfo<BrowserCase>& info) { return info.param.name; });

class WriterDocumentTest : public LinuxPlatformFixture<> {
 protected:
  WriterDocumentTest() : LinuxPlatformFixture({.pyatspi = true}) {}
};

TEST_F(WriterDocumentTest, ATypedParagraphIsARecordWithItsTextAndIsFound) {
  if (!platform_) return;
  if (!commandOutput("command -v lowriter >/dev/null")) GTEST_SKIP() << "lowriter";
  // A profile of its own: else a Writer already running for this user takes the document.
  auto app = AppGroup::start({"lowriter", "--norestore", "--nologo", "-env:UserInstallation=file://{profile}"},
                             {{"SAL_USE_VCLPLUGIN", "gtk3"}});
  ASSERT_TRUE(app);
  platform::Pid pid = 0;
  ASSERT_TRUE(eventually(
      [&] {
        auto owner = app->windowOwner();
        if (!owner) return false;
        pid = *owner;
        auto r = tryDispatch({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}});
        return r && (*r)["elements"].size() >= 30;
      },
      180))
      << "Writer showed no document";
  pauseSeconds(2);
  const size_t before = observe(pid)["elements"].size();

  const std::string typed = "Quokka ledger entry typed by the helper.";
  Json typing = dispatch({{"cmd", "type"}, {"pid", pid}, {"text", typed}, {"activate", true}});
  ASSERT_TRUE(eventually(
      [&] {
        auto theirs = independentParagraphs(pid);
        return std::find(theirs.begin(), theirs.end(), typed) != theirs.end();
      },
      20))
      << "pyatspi never read the typed paragraph; type answered " << typing.dump();

  Json reply;
  const double observeSeconds = timed([&] { reply = observe(pid); });
  EXPECT_TRUE(hasValue(reply, typed)) << reply["elements"].dump();
  int64_t found = 0;
  const double findSeconds = timed([&] { found = findCount(pid, "Quokka"); });
  EXPECT_GE(found, 1);
  EXPECT_EQ(found, static_cast<int64_t>(recordsShowing(reply, "Quokka")));
  std::printf("[ledger] Writer document: %zu records before typing, %zu after, observe %.0f ms, find %.0f ms\n",
              before, reply["elements"].size(), observeSeconds * 1000, findSeconds * 1000);
  EXPECT_TRUE(app->groupAlive());
}

}  // namespace
}  // namespace tamsel::desktoptest
