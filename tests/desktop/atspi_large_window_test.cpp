// A GTK 3 window of 20,000 labels keeps its application busy for seconds
// after first contact (its bridge builds its object cache), and listing one
// box of them costs it the square of their number. Observing it must give a
// reply, whole or truncated, never a failure that says there is no window.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "tests/desktop/support/commanded_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

std::string generatorPath() { return std::string(TAMSEL_SOURCE_DIR) + "/bench/atspi/gen_gtk3.py"; }

class AtspiLargeWindowTest : public LinuxPlatformFixture<> {};

// The labels GTK itself places inside the scrolled window's view, by its
// own allocations ("shown" answers the first and last).
std::set<std::string> shownLabels(CommandedApp& app) {
  std::set<std::string> out;
  const std::string path = ::testing::TempDir() + "labels-shown";
  if (!app.command("shown " + path)) return out;
  std::ifstream in(path);
  int first = -1, last = -1;
  in >> first >> last;
  for (int i = first; i >= 0 && i <= last; ++i) out.insert("label " + std::to_string(i));
  return out;
}

// An observation of the window of 20,000 labels gives a reply, never a
// failure, once its budget covers the bridge's build (10-17 s here, longer on
// a loaded machine; within a budget that ends sooner, "does not answer" is
// true). Whole, its records are the labels inside the window, as GTK places
// them, however far the box is scrolled; truncated, it says so.
void expectObservedOrTruncated(CommandedApp& app) {
  observe::ObserveOptions options;
  options.budgetMs = 90000;
  Json reply;
  try {
    reply = observe::observe(app.pid(), options);
  } catch (const Failure& f) {
    FAIL() << f.code << ": " << f.message;
  }
  // Its title may be read after a read ran out of time: only a whole
  // observation is sure to name it.
  const bool complete = reply.value("complete", false);
  EXPECT_NE(complete, reply.value("truncated", true));
  if (!complete) return;
  EXPECT_EQ(reply["window"].value("title", ""), "labels 20000");
  std::set<std::string> labels;
  for (const Json& r : reply["elements"]) {
    if (r.value("role", "") == "AXStaticText") labels.insert(r.value("label", ""));
  }
  const auto shown = shownLabels(app);
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(labels, shown);
}

std::unique_ptr<CommandedApp> startLabels(const char* count) {
  auto app = CommandedApp::start("/usr/bin/python3", {generatorPath(), "labels", count});
  if (app && !app->waitFor("ready", 120)) return nullptr;
  return app;
}

TEST_F(AtspiLargeWindowTest, TwentyThousandLabelsAreObservedOrTruncatedNeverMissing) {
  auto app = startLabels("20000");
  ASSERT_TRUE(app);
  expectObservedOrTruncated(*app);
  // Scrolled down, the records follow: the box's children in view are found
  // by index, never listed. Only within X's 16-bit coordinates: scrolled
  // further, GTK 3 reports every label's extents wrapped by 65,536 (to any
  // reader), none in the window.
  for (const char* to : {"scroll 0.05", "scroll 0.09"}) {
    SCOPED_TRACE(to);
    ASSERT_TRUE(app->command(to));
    expectObservedOrTruncated(*app);
    // A second look, from what the first read where events keep it.
    expectObservedOrTruncated(*app);
  }
}

// A helper that already listens to events makes the bridge of an application
// started after it build its cache at start: the first call finds it busy.
TEST_F(AtspiLargeWindowTest, StartedWhileTheHelperListensItIsWaitedFor) {
  auto small = startLabels("10");
  ASSERT_TRUE(small);
  EXPECT_NO_THROW(observe::observe(small->pid(), observe::ObserveOptions{}));
  auto app = startLabels("20000");
  ASSERT_TRUE(app);
  expectObservedOrTruncated(*app);
}

}  // namespace
}  // namespace tamsel::desktoptest
