#include "platform/sim/window_picture.h"

#include <algorithm>
#include <cmath>

namespace tamsel::sim {
namespace {

constexpr uint8_t kBorder = 0x30;

struct Canvas {
  platform::Image image;

  void fill(int x0, int y0, int x1, int y1, uint8_t shade) {
    x0 = std::clamp(x0, 0, image.width);
    x1 = std::clamp(x1, 0, image.width);
    y0 = std::clamp(y0, 0, image.height);
    y1 = std::clamp(y1, 0, image.height);
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = image.rgba.data() + static_cast<size_t>(y) * image.width * 4;
      for (int x = x0; x < x1; ++x) {
        row[x * 4 + 0] = shade;
        row[x * 4 + 1] = shade;
        row[x * 4 + 2] = shade;
        row[x * 4 + 3] = 0xFF;
      }
    }
  }

  // Filled rectangle with a border `line` pixels wide.
  void box(int x0, int y0, int x1, int y1, uint8_t shade, int line) {
    if (x1 <= x0 || y1 <= y0) return;
    fill(x0, y0, x1, y1, kBorder);
    fill(x0 + line, y0 + line, x1 - line, y1 - line, shade);
  }
};

Canvas blank(int w, int h) {
  Canvas c;
  c.image.width = std::max(w, 0);
  c.image.height = std::max(h, 0);
  c.image.rgba.assign(static_cast<size_t>(c.image.width) * c.image.height * 4, 0);
  return c;
}

}  // namespace

uint8_t shadeFor(const std::string& role) {
  if (role == "AXWindow") return 0xE8;
  if (role == "AXTextField" || role == "AXTextArea" || role == "AXSearchField" || role == "AXComboBox")
    return 0xFF;
  if (role == "AXButton" || role == "AXPopUpButton" || role == "AXMenuButton") return 0x80;
  if (role == "AXCheckBox" || role == "AXRadioButton") return 0x9C;
  if (role == "AXStaticText") return 0xD0;
  if (role == "AXMenu" || role == "AXMenuItem") return 0xF4;
  if (role == "AXScrollBar" || role == "AXSlider") return 0xB0;
  return 0xDC;
}

platform::Image drawWindow(const Desktop& d, NodeId window, int widthPx, int heightPx) {
  Canvas c = blank(widthPx, heightPx);
  const Node* w = d.node(window);
  if (!w || !w->frame || w->frame->isEmpty()) return c.image;
  const Rect wf = *w->frame;
  const double sx = widthPx / wf.width();
  const double sy = heightPx / wf.height();
  const int line = std::max(1, static_cast<int>(std::lround(std::min(sx, sy))));
  // Parents first, so children are drawn over them.
  std::vector<NodeId> stack{window};
  while (!stack.empty()) {
    const Node* n = d.node(stack.back());
    stack.pop_back();
    if (!n || !n->alive) continue;
    if (n->frame && !n->frame->isEmpty()) {
      const Rect& f = *n->frame;
      int x0 = static_cast<int>(std::floor((f.minX() - wf.minX()) * sx));
      int y0 = static_cast<int>(std::floor((f.minY() - wf.minY()) * sy));
      int x1 = static_cast<int>(std::ceil((f.maxX() - wf.minX()) * sx));
      int y1 = static_cast<int>(std::ceil((f.maxY() - wf.minY()) * sy));
      c.box(x0, y0, x1, y1, shadeFor(n->role), line);
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
  }
  return c.image;
}

platform::Image drawPlain(int widthPx, int heightPx) {
  Canvas c = blank(widthPx, heightPx);
  c.box(0, 0, c.image.width, c.image.height, 0xC0, 1);
  return c.image;
}

}  // namespace tamsel::sim
