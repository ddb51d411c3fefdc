// The shipped scenes, observed as an agent would see them.

#include <gtest/gtest.h>

#include "tests/observe/observe_kit.h"

namespace tamsel::observe {
namespace {

using kit::byLabel;
using kit::labels;

class Scenes : public testing::SimTest {
 protected:
  // Loads the scene anew on each call, so a test that calls it twice starts its second observation
  // from the recorded state. The pid has to be the one the scene file gives its application.
  Json observeFile(const std::string& file, platform::Pid pid, const Json& request = Json::object()) {
    loadFile(file);
    return observe(pid, ObserveOptions(request));
  }
};

TEST_F(Scenes, TextEditorShowsChromeToolbarAndAScrollableBody) {
  Json r = observeFile("text_editor.json", 501);
  EXPECT_EQ(r["window"]["title"], "Draft.txt — Scribe");
  EXPECT_EQ(r["window"]["windowId"], 31);
  EXPECT_EQ(r["elements"][0]["chrome"], true);
  // The third index is the toolbar's neighbour in walk order, so a change to the order of the
  // scene's nodes moves this check to another element.
  EXPECT_EQ(r["elements"][3]["actions"], Json({"scroll"}));
  EXPECT_EQ(byLabel(r, "Font size")["semantic"], Json({"select", "show_menu"}));
  Json body = r["elements"].back();
  EXPECT_EQ(body["role"], "AXTextArea");
  EXPECT_EQ(body["focused"], true);
  EXPECT_EQ(body["semantic"], Json({"scroll_to"}));
  EXPECT_EQ(r["complete"], true);
}

TEST_F(Scenes, TextEditorMenuOpensAsASurface) {
  loadFile("text_editor.json");
  observe(501, ObserveOptions());
  platform::ax().performAction(element("file-item"), "AXPress");
  // The press alone is not relied on to mark the title as selected. The test sets the attribute
  // itself, as an application does when its menu opens, and then observes again.
  desktop().setAttribute("file-item", "AXSelected", platform::Value(true));
  Json r = observe(501, ObserveOptions());
  EXPECT_EQ(labels(r)[0], "New");
  EXPECT_EQ(r["surfaces"], Json::parse(R"([{"kind": "menu", "count": 3}])"));
}

TEST_F(Scenes, SettingsDialogIsOneAlertWithTogglesAndChoices) {
  Json r = observeFile("settings_dialog.json", 502);
  EXPECT_EQ(r["surfaces"], Json::parse(R"([{"kind": "alert", "count": 17}])"));
  EXPECT_EQ(byLabel(r, "Beta updates")["states"], Json({{"checked", "mixed"}}));
  EXPECT_EQ(byLabel(r, "General")["semantic"], Json({"check", "toggle"}));
  EXPECT_EQ(byLabel(r, "Language")["value"], "English");
  EXPECT_EQ(byLabel(r, "Accounts")["semantic"], Json({"select"}));
  EXPECT_EQ(byLabel(r, "Details")["states"], Json({{"expanded", false}}));

  // A depth of 1 leaves the table cut: it is recorded with its child count, and its rows are
  // missing until the drill below asks for them by the table's id.
  Json cut = observeFile("settings_dialog.json", 502, {{"depth", 1}});
  Json table = byLabel(cut, "Accounts");
  EXPECT_EQ(table["childrenCount"], 3);
  Json rows = observe(502, ObserveOptions(Json{{"rootElement", {{"element", table["id"]}}}}));
  EXPECT_EQ(rows["drill"]["root"], table["id"]);
  std::vector<std::string> values;
  for (const Json& text : rows["elements"]) values.push_back(text["value"]);
  EXPECT_EQ(values, (std::vector<std::string>{"work@example.com", "home@example.org", "old@example.net"}));
  // Drilled ids carry on from the cut observation. If that one held n records, ids 0 to n-1 are
  // taken and the first row text gets n.
  EXPECT_EQ(rows["elements"][0]["id"], cut["elements"].size());
}

TEST_F(Scenes, BrowserReportsThePageOriginAndHidesWhatIsScrolledAway) {
  Json r = observeFile("browser.json", 503);
  EXPECT_EQ(r["url"], "https://shop.example.com");
  EXPECT_EQ(byLabel(r, "Forward")["enabled"], false);
  EXPECT_EQ(byLabel(r, "Coupon code")["role"], "AXTextField");
  // A label that no record carries gives null, so this proves that the link below the visible part
  // was left out.
  EXPECT_EQ(byLabel(r, "Terms of sale"), Json(nullptr));
}

TEST_F(Scenes, ContextMenuComesFirstAndTheStatusItemIsItsOwnSurface) {
  Json r = observeFile("context_menu_status.json", 504);
  // The empty string stands for a record without a label; the helper keeps its place in the list.
  EXPECT_EQ(labels(r), (std::vector<std::string>{"Cut", "Copy", "Paste", "", "Relay", "File", "Folders",
                                                 "Documents", "Photos"}));
  EXPECT_EQ(r["surfaces"], Json::parse(R"([{"kind": "menu", "count": 3}])"));
  EXPECT_EQ(byLabel(r, "Documents")["states"], Json({{"expanded", true}, {"selected", true}}));

  // The status item has to be asked for by its surface word: "Relay sync" is absent from the plain
  // observation above.
  Json status = observe(504, ObserveOptions(Json{{"surface", "status-item"}}));
  EXPECT_EQ(labels(status), (std::vector<std::string>{"Relay sync"}));
  EXPECT_EQ(status["elements"][0]["surface"], "status-item");
}

}  // namespace
}  // namespace tamsel::observe
