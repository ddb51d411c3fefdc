// Facts kept from one observation to the next must never show a window
// other than it is: a GTK 3 window changes between observations, many times
// in a row, and every observation through the kept facts equals a fresh
// walk's, record for record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "platform/platform.h"
#include "tests/desktop/support/commanded_app.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/kept_views.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

std::string fixturePath() { return std::string(TAMSEL_SOURCE_DIR) + "/tests/desktop/support/mutating_window.py"; }

class AtspiKeptFactsTest : public LinuxPlatformFixture<> {
 protected:
  void SetUp() override {
    LinuxPlatformFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    app_ = CommandedApp::start("/usr/bin/python3", {fixturePath(), "--labels", "12", "--rows", "20", "--list", listRows()});
    ASSERT_TRUE(app_);
    ASSERT_TRUE(app_->waitFor("ready")) << app_->lastLine();
    ASSERT_TRUE(eventually([&] { return observeWith(false).value("elements", Json::array()).size() > 20; }, 60));
  }

  // One observation, through the kept facts or through a fresh walk: a
  // service of its own that has read nothing before.
  Json observeWith(bool fresh) {
    return observeThrough(app_->pid(), fresh, fresh_);
  }

  // The kept facts' view equals a fresh walk's, twice: the first look after
  // the change, and a second one of the unchanged window.
  void expectSameAsFresh(const std::string& step) {
    // GTK moves focus after a page switch from an idle of its own, after the
    // window said it was done: two walks in a row would see different windows.
    pauseSeconds(0.2);
    const Json kept = comparedRecords(observeWith(false));
    const Json fresh = comparedRecords(observeWith(true));
    const Json again = comparedRecords(observeWith(false));
    EXPECT_TRUE(kept == fresh) << "after " << step << ": " << firstDifference(kept, fresh);
    EXPECT_TRUE(again == fresh) << "looking again after " << step << ": " << firstDifference(again, fresh);
  }

  // Rows of the scrolled list.
  virtual std::string listRows() const { return "40"; }

  std::unique_ptr<platform::Accessibility> fresh_;
  std::unique_ptr<CommandedApp> app_;
};

// With a list too long to be listed whole, whose rows inside the window are
// read by index and held between looks.
class AtspiKeptFactsLongListTest : public AtspiKeptFactsTest {
 protected:
  std::string listRows() const override { return "1500"; }
};

TEST_F(AtspiKeptFactsTest, EveryKindOfChangeShowsAtOnce) {
  const std::vector<std::string> steps{
      "add-rows 5",    "remove-rows 8", "relabel 3 relabelled three", "toggle 1",         "insensitive 2",
      "sensitive 2",   "hide 4",        "show 4",                     "set-entry typed",  "switch-page",
      "scroll",        "open-dialog",   "close-dialog",               "move-window 40 60", "resize 700 760",
      "switch-page",   "add-rows 30",   "scroll",                     "relabel 0 ünïcødé ✓", "toggle 1",
  };
  expectSameAsFresh("start");
  for (const auto& step : steps) {
    ASSERT_TRUE(app_->command(step)) << step << ": " << app_->lastLine();
    expectSameAsFresh(step);
  }
}

TEST_F(AtspiKeptFactsTest, RandomChangesInARowShowAtOnce) {
  for (int mix = 1; mix <= 60; ++mix) {
    const std::string step = "random " + std::to_string(mix) + " 3";
    // A pick that does not apply (a second dialog) changes nothing: compare all the same.
    ASSERT_TRUE(app_->command(step) || app_->lastLine().starts_with("error ")) << step << ": " << app_->lastLine();
    expectSameAsFresh(step);
  }
}

TEST_F(AtspiKeptFactsTest, TheHelpersOwnActionsShowAtOnce) {
  // The helper's writes and actions keep the facts: the toolkit announces what they changed.
  struct Step {
    const char* cmd;
    const char* role;
    const char* label;
  };
  const std::vector<Step> steps{
      {"press", "AXCheckBox", "check 0"},   {"press", "AXRadioButton", "page two"}, {"setText", "AXTextField", ""},
      {"press", "AXCheckBox", "check 1"},   {"press", "AXRadioButton", "page one"}, {"press", "AXCheckBox", "check 0"},
      {"setText", "AXTextField", ""},
  };
  expectSameAsFresh("start");
  int n = 0;
  for (const auto& step : steps) {
    const std::string what = std::string(step.cmd) + " " + step.role + " " + step.label;
    const Json seen = dispatch({{"cmd", "observe"}, {"pid", app_->pid()}, {"maxElements", 2000}});
    auto record = recordOf(seen, step.role, step.label);
    ASSERT_TRUE(record) << what << " not in " << seen.dump().substr(0, 2000);
    const Json request = helperRequest(step.cmd, app_->pid(), *record, seen, n);
    try {
      dispatch(request);
    } catch (const Failure& f) {
      FAIL() << what << ": " << f.code << " " << f.message;
    }
    expectSameAsFresh(what);
  }
}

TEST_F(AtspiKeptFactsTest, AWindowMovedBetweenActionsThatReadNoFrameShowsWhereItIs) {
  // A press syncs with the events but reads no window's extents: a move
  // that no event announces, made between such presses, shows at the next look.
  for (const char* move : {"move-window 90 120", "move-window 30 40"}) {
    const Json seen = dispatch({{"cmd", "observe"}, {"pid", app_->pid()}, {"maxElements", 2000}});
    auto box = recordOf(seen, "AXCheckBox", "check 0");
    ASSERT_TRUE(box) << seen.dump().substr(0, 2000);
    auto press = [&] {
      try {
        dispatch({{"cmd", "press"}, {"pid", app_->pid()}, {"element", (*box)["id"]},
                  {"observationId", seen["observationId"]}, {"frontWatchMs", 0}});
      } catch (const Failure& f) {
        FAIL() << f.code << " " << f.message;
      }
    };
    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(app_->command(move)) << move << ": " << app_->lastLine();
    pauseSeconds(0.2);
    ASSERT_NO_FATAL_FAILURE(press());
    expectSameAsFresh(std::string("press, ") + move + ", press");
  }
}

TEST_F(AtspiKeptFactsTest, ALookAtAnUnchangedWindowSendsAlmostNothing) {
  auto callsOf = [&](bool fresh) { return callsSentBy([&] { observeWith(fresh); }); };
  const long long walk = callsOf(true);
  // Once GTK has settled after the first looks (its first allocations are
  // announced too), a look costs its syncs and the window's own extents.
  long long look = 0;
  const bool quiet = eventually(
      [&] {
        look = callsOf(false);
        return look * 10 < walk;
      },
      30);
  EXPECT_TRUE(quiet) << look << " calls for a look against " << walk << " for a fresh walk";
}

TEST_F(AtspiKeptFactsLongListTest, ScrollsAndRandomChangesShowAtOnce) {
  expectSameAsFresh("start");
  for (int page = 1; page <= 6; ++page) {
    ASSERT_TRUE(app_->command("scroll")) << app_->lastLine();
    expectSameAsFresh("scroll " + std::to_string(page));
  }
  for (int mix = 1; mix <= 20; ++mix) {
    const std::string step = "random " + std::to_string(mix) + " 3";
    ASSERT_TRUE(app_->command(step) || app_->lastLine().starts_with("error ")) << step << ": " << app_->lastLine();
    expectSameAsFresh(step);
  }
}


}  // namespace
}  // namespace tamsel::desktoptest
