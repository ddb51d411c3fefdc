/*
 * Checks which elements of a window get a record when it is observed, and which keys that record
 * carries. Each test loads a simulated window, observes it once and reads the JSON reply by
 * position or by label. The scene has to be loaded first, since the observation asks for the pid
 * that the shared helper gives its application. A key that is missing means as much as one that is
 * present, so many checks are about absence, and comparing a whole record also proves that it
 * holds nothing more.
 */
#include "main/observe/element_records.h"

#include <gtest/gtest.h>

#include "tests/observe/observe_kit.h"

namespace tamsel::observe {
namespace {

using kit::byLabel;
using kit::once;
using platform::Value;
using sim::NodeSpec;
using sim::ref;

class ElementRecords : public testing::SimTest {};

TEST_F(ElementRecords, AreSparseAndFollowTheirRules) {
  load(kit::oneWindow({
      NodeSpec("AXTextField").sub("AXSecureTextField").at(10, 10, 200, 20).value("hunter2").canSet("AXValue"),
      NodeSpec("AXTextField").title("Name").value("Name").at(10, 40, 200, 20),
      NodeSpec("AXTextField").title("  \n ").attr("AXPlaceholderValue", "Search mail").at(10, 70, 200, 20),
      NodeSpec("AXCheckBox").title("Wrap lines").value(Value(1)).at(10, 100, 100, 20).action("AXPress"),
      NodeSpec("AXRow").title("Inbox").attr("AXSelected", Value(false)).at(10, 130, 200, 20),
      NodeSpec("AXButton")
          .title("Send")
          .attr("AXEnabled", Value(false))
          .at(10, 160, 80, 20)
          .action("AXPress"),
      NodeSpec("AXButton").title("Enabled").attr("AXEnabled", Value(true)).at(100, 160, 80, 20),
      NodeSpec("AXCell").title("Far cell").at(10, 190, 80, 20).action("AXScrollToVisible"),
      NodeSpec("AXImage").at(10, 220, 20, 20),
      NodeSpec("AXImage").attr("AXDescription", "Logo").at(40, 220, 20, 20),
      NodeSpec("AXSlider")
          .title("Volume")
          .value(Value(0.5))
          .at(10, 250, 100, 20)
          .action("AXIncrement")
          .action("AXDecrement")
          .action("AXShowDefaultUI"),
  }));
  Json reply = once();
  // Eleven elements give ten records: the image with neither title nor description is dropped,
  // while the one described as "Logo" stays.
  ASSERT_EQ(reply["elements"].size(), 10u) << reply.dump(1);
  // The whole record is compared, so the typed secret cannot appear under any key; "secure" stands
  // in its place.
  EXPECT_EQ(reply["elements"][0], Json::parse(R"({"id": 0, "role": "AXTextField", "secure": true,
      "frame": {"x": 10, "y": 10, "w": 200, "h": 20}})"));
  // A value that only repeats the label is left out.
  EXPECT_FALSE(byLabel(reply, "Name").contains("value"));
  // A title of nothing but white space does not count, and the placeholder becomes the label.
  EXPECT_EQ(byLabel(reply, "Search mail")["role"], "AXTextField");
  Json box = byLabel(reply, "Wrap lines");
  // Numbers are reported as text, while the state drawn from the same 1 is a boolean.
  EXPECT_EQ(box["value"], "1");
  EXPECT_EQ(box["states"], Json({{"checked", true}}));
  // All three are offered whatever the present state, so a checked box still lists "check".
  EXPECT_EQ(box["semantic"], Json({"check", "toggle", "uncheck"}));
  // False is reported here, because it tells that the row can be selected. "enabled" below
  // differs: it appears only when false.
  EXPECT_EQ(byLabel(reply, "Inbox")["states"], Json({{"selected", false}}));
  EXPECT_EQ(byLabel(reply, "Send")["enabled"], false);
  EXPECT_FALSE(byLabel(reply, "Enabled").contains("enabled"));
  Json cell = byLabel(reply, "Far cell");
  // AXScrollToVisible shows up only as the semantic "scroll_to", so this cell has no "actions" key
  // at all.
  EXPECT_FALSE(cell.contains("actions"));
  EXPECT_EQ(cell["semantic"], Json({"scroll_to"}));
  EXPECT_EQ(byLabel(reply, "Logo")["role"], "AXImage");
  Json slider = byLabel(reply, "Volume");
  EXPECT_EQ(slider["value"], "0.5");
  // AXShowDefaultUI is left out, while the two actions that change the value are kept in order.
  EXPECT_EQ(slider["actions"], Json({"AXIncrement", "AXDecrement"}));
  EXPECT_EQ(slider["semantic"], Json({"increment", "decrement"}));
}

// An empty document's text view says nothing of itself, yet it is where the
// agent types; a text it cannot change is dropped as before.
TEST_F(ElementRecords, EmptyUnlabelledFieldsThatTakeTextAreKept) {
  load(kit::oneWindow({
      NodeSpec("AXTextArea").at(10, 10, 300, 200).value("").canSet("AXValue"),
      NodeSpec("AXTextField").at(10, 220, 200, 20).value("  ").canSet("AXValue"),
      NodeSpec("AXComboBox").at(10, 250, 200, 20).canSet("AXValue"),
      NodeSpec("AXTextArea").at(10, 280, 300, 100).value(""),
      NodeSpec("AXStaticText").at(10, 390, 300, 20).value("").canSet("AXValue"),
  }));
  Json reply = once();
  // The first three stay. The second text area is dropped because its value cannot be set, and the
  // static text because being settable is not enough for that role.
  ASSERT_EQ(reply["elements"].size(), 3u) << reply.dump(1);
  EXPECT_EQ(reply["elements"][0], Json::parse(R"({"id": 0, "role": "AXTextArea", "value": "",
      "frame": {"x": 10, "y": 10, "w": 300, "h": 200}})"));
  EXPECT_EQ(reply["elements"][1]["role"], "AXTextField");
  // The two spaces come back as an empty string, so white space alone reads as empty.
  EXPECT_EQ(reply["elements"][1]["value"], "");
  // An editable combo box is kept already: it can be chosen from.
  EXPECT_EQ(reply["elements"][2]["role"], "AXComboBox");
}

TEST_F(ElementRecords, ElementsPartlyOutsideTheirScrollAreaCanBeScrolledTo) {
  // The area ends at y 300. "Half out" runs from 280 to 320 and crosses that edge; "Inside" runs
  // from 100 to 140.
  load(kit::oneWindow({NodeSpec("AXScrollArea")
                           .at(0, 0, 400, 300)
                           .child(NodeSpec("AXCell").title("Half out").at(0, 280, 100, 40))
                           .child(NodeSpec("AXCell").title("Inside").at(0, 100, 100, 40))}));
  Json reply = once();
  EXPECT_EQ(byLabel(reply, "Half out")["semantic"], Json({"scroll_to"}));
  // Wholly inside its scroll area: kept for its label, nothing to scroll to.
  EXPECT_TRUE(byLabel(reply, "Inside").is_object());
  EXPECT_FALSE(byLabel(reply, "Inside").contains("semantic"));
}

TEST_F(ElementRecords, ScrollAreasWithoutAUsableBarGetNoScrollRecord) {
  // The two areas differ in one thing that matters: the value of bar1 can be set and that of bar2
  // cannot.
  load(kit::oneWindow({
      NodeSpec("AXScrollArea")
          .title("Usable")
          .at(0, 0, 400, 300)
          .attr("AXVerticalScrollBar", ref("bar1"))
          .child(
              NodeSpec("AXScrollBar").named("bar1").at(390, 0, 10, 300).value(Value(0.25)).canSet("AXValue")),
      NodeSpec("AXScrollArea")
          .title("Read-only")
          .at(400, 0, 400, 300)
          .attr("AXVerticalScrollBar", ref("bar2"))
          .child(NodeSpec("AXScrollBar").named("bar2").at(790, 0, 10, 300).value(Value(0.25))),
  }));
  Json reply = once();
  // A title alone does not keep the read-only area, and neither scroll bar gets a record of its
  // own.
  ASSERT_EQ(reply["elements"].size(), 1u);
  EXPECT_EQ(reply["elements"][0], Json::parse(R"({"id": 0, "role": "AXScrollArea", "label": "Usable",
      "actions": ["scroll"], "frame": {"x": 0, "y": 0, "w": 400, "h": 300}})"));
}

TEST_F(ElementRecords, DepthLimitedRecordsCarryTheirChildCount) {
  load(kit::oneWindow({NodeSpec("AXOutline")
                           .title("Folders")
                           .at(0, 0, 300, 600)
                           .child(NodeSpec("AXRow").title("Inbox").at(0, 0, 300, 20))
                           .child(NodeSpec("AXRow").title("Sent").at(0, 20, 300, 20))}));
  // Depth 1 stops at the outline, so its two rows get no records and are only counted.
  Json reply = once({{"depth", 1}});
  ASSERT_EQ(reply["elements"].size(), 1u);
  EXPECT_EQ(reply["elements"][0]["childrenCount"], 2);
  EXPECT_EQ(reply["elements"][0]["semantic"], Json({"select"}));
}

}  // namespace
}  // namespace tamsel::observe
