// sway's window tree read as windows: order, places, focus, and which window is under a point.
#include "platform/linux/wayland/compositor_windows.h"

#include <gtest/gtest.h>

namespace tamsel::linuxdesk {
namespace {

// Two outputs' worth of a tree: a shown workspace with two tiled windows (the
// editor focused) and a floating dialog over them, a hidden workspace with a
// terminal, and the scratchpad with a hidden window.
constexpr const char* kTree = R"({
  "id": 1, "type": "root", "nodes": [
    {"id": 2, "type": "output", "name": "__i3", "nodes": [
      {"id": 3, "type": "workspace", "name": "__i3_scratch", "floating_nodes": [
        {"id": 40, "type": "floating_con", "name": "scratch", "pid": 400, "app_id": "notes", "shell": "xdg_shell",
         "visible": false, "focused": false,
         "rect": {"x": 0, "y": 0, "width": 10, "height": 10}, "window_rect": {"x": 0, "y": 0, "width": 10, "height": 10}}
      ]}
    ]},
    {"id": 4, "type": "output", "name": "HEADLESS-1", "focus": [5, 6], "nodes": [
      {"id": 5, "type": "workspace", "name": "1", "focus": [22, 10, 11], "nodes": [
        {"id": 10, "type": "con", "name": "Files", "pid": 100, "app_id": "files", "shell": "xdg_shell",
         "visible": true, "focused": false,
         "rect": {"x": 0, "y": 0, "width": 640, "height": 1024},
         "window_rect": {"x": 2, "y": 25, "width": 636, "height": 997}},
        {"id": 11, "type": "con", "name": "Editor", "pid": 200, "app_id": null, "shell": "xwayland",
         "window_properties": {"class": "Mousepad"}, "visible": true, "focused": true,
         "rect": {"x": 640, "y": 0, "width": 640, "height": 1024},
         "window_rect": {"x": 2, "y": 25, "width": 636, "height": 997}}
      ], "floating_nodes": [
        {"id": 22, "type": "floating_con", "name": "Save?", "pid": 200, "app_id": "editor", "shell": "xdg_shell",
         "visible": true, "focused": false,
         "rect": {"x": 500, "y": 400, "width": 300, "height": 200},
         "window_rect": {"x": 0, "y": 0, "width": 300, "height": 200}}
      ]},
      {"id": 6, "type": "workspace", "name": "2", "nodes": [
        {"id": 30, "type": "con", "name": "Terminal", "pid": 300, "app_id": "term", "shell": "xdg_shell",
         "visible": false, "focused": false,
         "rect": {"x": 0, "y": 0, "width": 1280, "height": 1024},
         "window_rect": {"x": 0, "y": 0, "width": 1280, "height": 1024}}
      ]}
    ]}
  ]})";

std::vector<int64_t> ids(const std::vector<CompositorWindow>& ws) {
  std::vector<int64_t> out;
  for (const auto& w : ws) out.push_back(w.id);
  return out;
}

TEST(CompositorWindows, SwayTreeIsReadFrontToBackWithPlaces) {
  auto ws = parseSwayTree(kTree);
  // Focused first, then the shown ones in drawing order, hidden last.
  EXPECT_EQ(ids(ws), (std::vector<int64_t>{11, 22, 10, 40, 30}));
  const auto& editor = ws[0];
  EXPECT_TRUE(editor.focused);
  EXPECT_TRUE(editor.xwayland);
  EXPECT_EQ(editor.appId, "Mousepad");
  EXPECT_EQ(editor.pid, 200);
  ASSERT_TRUE(editor.content && editor.outer);
  // The content sits inside the border and title bar.
  EXPECT_EQ(*editor.content, (platform::Rect{{642, 25}, {636, 997}}));
  EXPECT_EQ(*editor.outer, (platform::Rect{{640, 0}, {640, 1024}}));
  EXPECT_FALSE(ws[3].visible) << "the scratchpad";
  EXPECT_FALSE(ws[4].visible) << "a hidden workspace";
  ASSERT_NE(focusedWindow(ws), nullptr);
  EXPECT_EQ(focusedWindow(ws)->id, 11);
}

TEST(CompositorWindows, PointsFindTheTopmostShownWindow) {
  auto ws = parseSwayTree(kTree);
  struct Case {
    platform::Point p;
    int64_t expected;  // 0: none
  } cases[] = {
      {{100, 100}, 10},  // tiled, no overlap
      {{600, 450}, 22},  // the floating dialog covers the tiled window, focused or not
      {{700, 450}, 22},
      {{700, 700}, 11},
      {{1280, 10}, 0},   // past the right edge
      {{5, 5}, 10},      // the scratchpad window is not shown there
  };
  for (const auto& c : cases) {
    const CompositorWindow* w = windowAt(ws, c.p);
    EXPECT_EQ(w ? w->id : 0, c.expected) << c.p.x << "," << c.p.y;
  }
}

TEST(CompositorWindows, AccessibleWindowsMatchByPidTitleThenSize) {
  auto ws = parseSwayTree(kTree);
  const CompositorWindow* w = windowFor(ws, 200, "Save?", 636, 997);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->id, 22) << "the title wins over the size";
  w = windowFor(ws, 200, "renamed", 300, 200);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->id, 22) << "then the nearest size";
  EXPECT_EQ(windowFor(ws, 999, "Files", 636, 997), nullptr) << "another process's window never";
  EXPECT_EQ(windowFor(ws, 0, "Files", 636, 997), nullptr);
}

TEST(CompositorWindows, RepliesThatAreNoTreeGiveNoWindows) {
  for (const char* bad : {"", "[]", "{", "null", R"({"nodes": 3})", R"({"nodes": [{"shell": "xdg_shell"}]})"}) {
    auto ws = parseSwayTree(bad);
    for (const auto& w : ws) EXPECT_EQ(w.pid, 0) << bad;
  }
}

}  // namespace
}  // namespace tamsel::linuxdesk
