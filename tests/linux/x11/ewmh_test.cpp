// Window kinds, layers and frames from EWMH facts.
#include "platform/linux/x11/ewmh.h"

#include <gtest/gtest.h>

namespace tamsel::linuxdesk {
namespace {

// Pins the layer of each kind and whether it counts as a document. In this table the two go
// together: layer 0 exactly for documents.
TEST(X11WindowsTest, OnlyDocumentWindowsAndDialogsSitOnLayerZero) {
  struct Case {
    WindowKind kind;
    int64_t layer;
    bool document;
  };
  // The desktop's layer is 25 above the smallest 32-bit integer, far below the others.
  const Case cases[] = {
      {WindowKind::Normal, 0, true},
      {WindowKind::Dialog, 0, true},
      {WindowKind::Utility, 3, false},
      {WindowKind::Toolbar, 3, false},
      {WindowKind::Dock, 20, false},
      {WindowKind::PopupMenu, 101, false},
      {WindowKind::DropdownMenu, 101, false},
      {WindowKind::Tooltip, 200, false},
      {WindowKind::Desktop, -2147483623, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layerFor(c.kind), c.layer) << int(c.kind);
    EXPECT_EQ(isDocumentKind(c.kind), c.document) << int(c.kind);
  }
}

TEST(X11WindowsTest, OuterFrameAddsTheDecorations) {
  platform::Rect client{{100, 80}, {400, 300}};
  EXPECT_EQ(outerFrame(client, {}), client);
  // The extents are left, right, top, bottom. The origin moves to 100-1=99 and 80-23=57; the size
  // grows to 400+1+2=403 and 300+23+4=327.
  EXPECT_EQ(outerFrame(client, {1, 2, 23, 4}), (platform::Rect{{99, 57}, {403, 327}}));
}

}  // namespace
}  // namespace tamsel::linuxdesk
