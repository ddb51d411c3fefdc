// Pictures of simulated windows carry what a person reads on them.
#include "platform/sim/window_picture.h"

#include <gtest/gtest.h>

#include "tests/support/sim_fixture.h"

namespace tamsel::sim {
namespace {

using platform::Image;

// Pixels of the element's box darker than its own shade: ink.
int inkIn(const Image& img, Rect box, double scale, uint8_t below) {
  int count = 0;
  for (int y = static_cast<int>(box.minY() * scale) + 3; y < static_cast<int>(box.maxY() * scale) - 3; ++y)
    for (int x = static_cast<int>(box.minX() * scale) + 3; x < static_cast<int>(box.maxX() * scale) - 3; ++x)
      if (img.rgba[(static_cast<size_t>(y) * img.width + x) * 4] < below) ++count;
  return count;
}

// Pixels that differ between two pictures of one size.
int differing(const Image& a, const Image& b) {
  int count = 0;
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); i += 4) count += a.rgba[i] != b.rgba[i];
  return count;
}

class WindowPictureTest : public testing::SimTest {
 protected:
  // One window (at the origin, so points are pixels / 2) with one element.
  Image picture(NodeSpec element, bool focused = false) {
    AppSpec app(50, "Form");
    if (focused) app.focused("el");
    app.window(NodeSpec("AXWindow").named("w").at(0, 0, 300, 100).number(5).child(element.named("el")));
    Desktop& d = load(Scene().app(app));
    return drawWindow(d, *d.find("w"), 600, 200, &text_);
  }
  TextRenderer text_;
};

TEST_F(WindowPictureTest, TitlesAndValuesAreWritten) {
  ASSERT_TRUE(text_.ready()) << "no font at " << TextRenderer::kFontPath;
  const Rect box{{10, 10}, {200, 30}};
  Image blank = picture(NodeSpec("AXStaticText").at(10, 10, 200, 30));
  Image hello = picture(NodeSpec("AXStaticText").at(10, 10, 200, 30).value("Hello"));
  Image other = picture(NodeSpec("AXStaticText").at(10, 10, 200, 30).value("World"));
  Image button = picture(NodeSpec("AXButton").at(10, 10, 200, 30).title("Hello"));
  EXPECT_EQ(inkIn(blank, box, 2, 0x80), 0);
  EXPECT_GT(inkIn(hello, box, 2, 0x80), 50);
  EXPECT_GT(differing(hello, other), 50);
  // On a dark button the words are light.
  EXPECT_GT(differing(button, picture(NodeSpec("AXButton").at(10, 10, 200, 30))), 50);
}

TEST_F(WindowPictureTest, CheckBoxesShowTheirMark) {
  auto box = [](int value) { return NodeSpec("AXCheckBox").at(10, 10, 200, 30).title("Wrap").value(value); };
  Image off = picture(box(0)), on = picture(box(1)), mixed = picture(box(2));
  EXPECT_GT(differing(off, on), 20);
  EXPECT_GT(differing(off, mixed), 5);
  EXPECT_GT(differing(on, mixed), 20);
}

TEST_F(WindowPictureTest, SecureFieldsShowDotsAndOnlyTheFocusedFieldItsCaret) {
  auto field = [](const char* text) {
    return NodeSpec("AXTextField").sub("AXSecureTextField").at(10, 10, 200, 30).value(text);
  };
  // The same number of characters gives the same picture, whatever they are.
  EXPECT_EQ(differing(picture(field("hunter2")), picture(field("abcdefg"))), 0);
  EXPECT_GT(differing(picture(field("hunter2")), picture(field("hunter22"))), 0);

  auto plain = [] {
    return NodeSpec("AXTextField").at(10, 10, 200, 30).value("abc").attr("AXFocused", true);
  };
  EXPECT_GT(differing(picture(plain(), false), picture(plain(), true)), 10);
}

}  // namespace
}  // namespace tamsel::sim
