// The helper's observation on scenes recorded from real applications:
// trees of the shape toolkits give, not of the shape tests would write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "main/apps/window_capture.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "main/observe/snapshot.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::observe {
namespace {

namespace fs = std::filesystem;

class RecordedScenesTest : public testing::SimTest {
 protected:
  // Loads the recorded scene; the pid of its application.
  platform::Pid open(const std::string& name) {
    sim::Desktop& d = loadFile(testing::scenePath("recorded/" + name));
    return d.apps().empty() ? 0 : d.apps().front().pid;
  }
  static std::vector<std::string> labels(const Json& reply, const std::string& role) {
    std::vector<std::string> out;
    for (const Json& e : reply["elements"])
      if (e["role"] == role && e.contains("label")) out.push_back(e["label"]);
    return out;
  }
  static bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
};

TEST_F(RecordedScenesTest, EachRecordedApplicationIsObservedWhole) {
  struct Case {
    const char* file;
    const char* role;
    const char* label;  // a record that must be there
    size_t least;       // records at least
  };
  for (Case c : {Case{"gtk3_widget_factory.json", "AXRadioButton", "Page 2", 20},
                 Case{"mousepad_file_menu.json", "AXMenuBarItem", "Document", 20},
                 Case{"gnome_calculator.json", "AXButton", "= =", 20},
                 Case{"qt5_lineedits.json", "AXPopUpButton", "No validator", 12}}) {
    SCOPED_TRACE(c.file);
    platform::Pid pid = open(c.file);
    Json reply = observe::observe(pid, ObserveOptions());
    EXPECT_EQ(reply["complete"], true);
    EXPECT_GE(reply["elements"].size(), c.least);
    EXPECT_TRUE(has(labels(reply, c.role), c.label)) << reply.dump().substr(0, 600);
    // Where a tree holds an element twice (mousepad's menu bar is also in
    // its window), it has one record.
    const auto& elements = latestSnapshot(pid)->elements;
    for (size_t i = 0; i < elements.size(); ++i) {
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(elements[i] == elements[j]) << i << " repeats " << j;
    }
    // What it shows can be captured, words and all.
    if (reply["window"].contains("windowId")) {
      fs::path png = fs::temp_directory_path() / ("recorded-" + std::to_string(::getpid()) + ".png");
      Json shot = apps::capture(reply["window"]["windowId"], png.string());
      EXPECT_GT(fs::file_size(png), 1000u) << shot.dump();
      fs::remove(png);
    }
  }
}

TEST_F(RecordedScenesTest, TheOpenFileMenuIsPartOfTheObservation) {
  platform::Pid pid = open("mousepad_file_menu.json");
  ObserveOptions options;
  Json reply = observe::observeUntil(pid, options, Json{{"label", "save as"}, {"role", "menuItem"}});
  EXPECT_EQ(reply["untilMet"], true);
  ASSERT_EQ(reply["surfaces"].size(), 1u);
  EXPECT_EQ(reply["surfaces"][0]["kind"], "menu");
  auto items = labels(reply, "AXMenuItem");
  for (const char* item : {"New Window", "Open...", "Save As...", "Quit"})
    EXPECT_TRUE(has(items, item)) << item;
  // The selected "New" (which the recorded application also names as its
  // menu bar) is one record, in the menu.
  std::vector<Json> news;
  for (const Json& e : reply["elements"])
    if (e["role"] == "AXMenuItem" && e.value("label", "") == "New") news.push_back(e);
  ASSERT_EQ(news.size(), 1u) << reply.dump();
  EXPECT_EQ(news[0].value("surface", ""), "menu") << news[0];
  EXPECT_EQ(reply["surfaces"][0]["count"], 12) << reply["surfaces"];
  // The open menu's title is the selected one in the bar.
  for (const Json& e : reply["elements"]) {
    if (e["role"] == "AXMenuBarItem") {
      EXPECT_EQ(e["states"]["selected"], e["label"] == "File") << e;
    }
  }
}

TEST_F(RecordedScenesTest, TogglesKeepTheirRecordedState) {
  platform::Pid pid = open("gtk3_widget_factory.json");
  Json reply = observe::observe(pid, ObserveOptions());
  // The page shows on, off and mixed boxes; each keeps its value.
  std::map<std::string, int> seen;
  for (const Json& e : reply["elements"]) {
    if (!e.contains("states") || !e["states"].contains("checked")) continue;
    const Json& state = e["states"]["checked"];
    const std::string kind = state == true ? "1" : state == false ? "0" : "2";
    EXPECT_EQ(e["value"], kind) << e;
    seen[kind]++;
  }
  EXPECT_GT(seen["1"], 0);
  EXPECT_GT(seen["0"], 0);
  EXPECT_GT(seen["2"], 0);
}

}  // namespace
}  // namespace tamsel::observe
