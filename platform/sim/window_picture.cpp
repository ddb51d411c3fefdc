/*
 * Paints a grey RGBA picture of a window from its tree of nodes. Frames are scaled from the
 * window's own coordinates to pixels, and the tree is walked with parents before children, each
 * live node with a frame getting a bordered box and then its words, mark and caret on top. Filling
 * clamps to the image, so the geometry may hand it coordinates outside. The role's shade sets both
 * the box and, by its brightness, the ink.
 */
#include "platform/sim/window_picture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tamsel::sim {
namespace {

constexpr uint8_t kBorder = 0x30;

struct Canvas {
  platform::Image image;

  // Coordinates are clamped first, so a part outside the image is dropped and a reversed range
  // paints nothing. Painted pixels become opaque, unlike the transparent ones of a blank canvas.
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
    // When the box is too thin for two borders, this range is empty or reversed and the box stays
    // all border colour: 2 pixels wide with a border of 1 leaves 1 to 1.
    fill(x0 + line, y0 + line, x1 - line, y1 - line, shade);
  }

  // A line `width` pixels thick from (ax, ay) to (bx, by).
  void line(double ax, double ay, double bx, double by, int width, uint8_t shade) {
    // One step per pixel along the longer axis leaves no gaps. The minimum of 1 keeps the division
    // below valid when both ends coincide.
    const int steps =
        std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(bx - ax), std::fabs(by - ay)))));
    for (int i = 0; i <= steps; ++i) {
      const int x = static_cast<int>(std::lround(ax + (bx - ax) * i / steps));
      const int y = static_cast<int>(std::lround(ay + (by - ay) * i / steps));
      // Each point is a square of exactly `width` pixels a side; a width of 3 covers x - 1 up to,
      // but not including, x + 2.
      fill(x - width / 2, y - width / 2, x - width / 2 + width, y - width / 2 + width, shade);
    }
  }
};

constexpr uint8_t kInk = 0x10;
constexpr uint8_t kLightInk = 0xFF;
constexpr uint8_t kPlaceholderInk = 0x90;
/// Largest text, in points.
constexpr double kTextPoints = 13;

bool isTextEntry(const std::string& role) {
  return role == "AXTextField" || role == "AXTextArea" || role == "AXSearchField" || role == "AXComboBox" ||
         role == "AXSecureTextField";
}

bool isToggle(const Node& n) {
  return n.role == "AXCheckBox" || n.role == "AXRadioButton" || (n.subrole && *n.subrole == "AXSwitch");
}

std::string stringAttr(const Node& n, const std::string& key) {
  auto it = n.attributes.find(key);
  if (it == n.attributes.end()) return "";
  if (auto* s = it->second.asString()) return *s;
  return "";
}

// The value as a person reads it; toggles show a mark instead.
std::string valueText(const Node& n) {
  // A scroll bar's value is its position, not something written on it.
  if (isToggle(n) || n.role == "AXScrollBar") return "";
  auto it = n.attributes.find("AXValue");
  if (it == n.attributes.end()) return "";
  const Value& v = it->second;
  if (auto* s = v.asString()) return *s;
  if (auto* i = v.asInt()) return std::to_string(*i);
  if (auto* d = v.asDouble()) {
    // std::to_string writes six decimals, so trailing zeros go, then a bare point: 2.500000
    // becomes 2.5, and 3.000000 becomes 3.
    std::string t = std::to_string(*d);
    t.erase(t.find_last_not_of('0') + 1);
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
  }
  return "";
}

bool isSecure(const Node& n) {
  return n.role == "AXSecureTextField" || (n.subrole && *n.subrole == "AXSecureTextField");
}

// One dot per character: a picture never shows what a password field holds.
std::string dots(const std::string& text) {
  std::string out;
  // Continuation bytes are skipped, so a two-byte letter gives one dot.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) out += "\u2022";
  return out;
}

// The bytes before `units` UTF-16 code units of the text.
std::string prefixUnits(const std::string& text, int64_t units) {
  size_t i = 0;
  while (i < text.size() && units > 0) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A four-byte character is a surrogate pair in UTF-16 and uses up two units. A count that ends
    // inside such a pair takes the whole character, and a count of zero or less gives an empty
    // prefix.
    units -= len == 4 ? 2 : 1;
    i = std::min(text.size(), i + len);
  }
  return text.substr(0, i);
}

// Booleans count as 1 or 0; a missing or non-numeric value gives 0, which draws an empty box.
int markValue(const Node& n) {
  auto it = n.attributes.find("AXValue");
  if (it == n.attributes.end()) return 0;
  return static_cast<int>(it->second.integer().value_or(0));
}

struct Box {
  int x0, y0, x1, y1;
};

// The element's words, its check mark and (when focused) its caret.
void drawContent(Canvas& c, const TextRenderer& text, const Desktop& d, const Node& n, Box b, int line,
                 double scale) {
  const int innerH = b.y1 - b.y0 - 2 * line;
  if (innerH < 4 || b.x1 - b.x0 < 4) return;
  const bool window = n.role == "AXWindow";
  const int maxPx = static_cast<int>(std::lround(kTextPoints * scale));
  // Text shrinks to fit low elements: an inner height of 20 allows 14 pixels, even where the scale
  // would permit 26. A window's title sits at its top edge, so the window's height does not limit
  // it.
  const int px = window ? maxPx : std::min(maxPx, static_cast<int>(innerH * 0.7));
  if (px < 5) return;
  // The button shade 0x80 lies below this threshold and gets white text; lighter shades get dark
  // text.
  const uint8_t ink = shadeFor(n.role) >= 0x90 ? kInk : kLightInk;
  const int pad = std::max(1, static_cast<int>(std::lround(3 * scale)));
  int x = b.x0 + line + pad;
  const Clip clip{b.x0 + line, b.y0 + line, b.x1 - line, b.y1 - line};
  // Capitals are taken as about three quarters of the size, to centre them: inner height 20 and
  // size 12 put the baseline (20 + 9) / 2 = 14 pixels below the inner top.
  const int baseline = window ? b.y0 + line + pad + px : b.y0 + line + (innerH + px * 3 / 4) / 2;

  if (isToggle(n)) {
    const int side = std::min(px, innerH - 2);
    const int top = b.y0 + line + (innerH - side) / 2;
    c.box(x, top, x + side, top + side, 0xFF, std::max(1, line));
    // 1 draws a filled square for a radio button and a tick for other toggles, 2 draws a dash, and
    // other values leave the box empty.
    const int mark = markValue(n);
    const int thick = std::max(1, side / 6);
    if (mark == 1 && n.role == "AXRadioButton") {
      c.fill(x + side / 4, top + side / 4, x + side - side / 4, top + side - side / 4, kInk);
    } else if (mark == 1) {
      c.line(x + side * 0.2, top + side * 0.5, x + side * 0.42, top + side * 0.75, thick, kInk);
      c.line(x + side * 0.42, top + side * 0.75, x + side * 0.82, top + side * 0.22, thick, kInk);
    } else if (mark == 2) {
      c.line(x + side * 0.25, top + side * 0.5, x + side * 0.75, top + side * 0.5, thick, kInk);
    }
    x += side + pad;
  } else if (n.role == "AXMenuItem" && !stringAttr(n, "AXMenuItemMarkChar").empty()) {
    x = text.draw(c.image, x, baseline, px, stringAttr(n, "AXMenuItemMarkChar"), ink, clip) + pad;
  }

  std::string title = stringAttr(n, "AXTitle");
  std::string value = valueText(n);
  if (value == title) value.clear();  // toolkits often give a label both ways
  // Taken afresh from the node, because the line above may have cleared a value equal to the
  // title. The plain value is replaced here, before anything below draws or measures it.
  if (isSecure(n)) value = dots(valueText(n));
  if (window) {
    const int w = text.measure(px, title);
    // Centred between the edges, but moved right to the padding when the title is too wide, so
    // that its beginning stays visible.
    text.draw(c.image, std::max(x, (b.x0 + b.x1 - w) / 2), baseline, px, title, ink, clip);
    return;
  }
  if (!title.empty()) {
    x = text.draw(c.image, x, baseline, px, title, ink, clip);
    if (!value.empty()) x = text.draw(c.image, x, baseline, px, ": ", ink, clip);
  }
  const bool entry = isTextEntry(n.role);
  if (value.empty() && entry && title.empty()) {
    // The returned x is dropped, so the caret of an empty field stands before the placeholder.
    text.draw(c.image, x, baseline, px, stringAttr(n, "AXPlaceholderValue"), kPlaceholderInk, clip);
  }
  const int valueStart = x;
  if (!value.empty()) x = text.draw(c.image, x, baseline, px, value, ink, clip);

  const App* a = d.app(n.pid);
  if (entry && a && a->focused == n.id) {
    int caret = x;
    auto range = n.attributes.find("AXSelectedTextRange");
    // The range's start places the caret; its length is not used. A secure field keeps the caret
    // after the dots, since its position counts units of the hidden text.
    if (range != n.attributes.end() && range->second.asRange() && !isSecure(n))
      caret = valueStart + text.measure(px, prefixUnits(value, range->second.asRange()->location));
    const int width = std::max(1, static_cast<int>(std::lround(scale)));
    // Filling knows the image's bounds but not this clip, so a caret that would cross the right
    // edge is left out.
    if (caret + width <= clip.x1) c.fill(caret, baseline - px, caret + width, baseline + px / 4, kInk);
  }
}

Canvas blank(int w, int h) {
  Canvas c;
  c.image.width = std::max(w, 0);
  c.image.height = std::max(h, 0);
  // Zero bytes make the picture transparent black. Widening to size_t before multiplying keeps
  // large sizes from overflowing int.
  c.image.rgba.assign(static_cast<size_t>(c.image.width) * c.image.height * 4, 0);
  return c;
}

}  // namespace

// The first matching role wins and unknown roles get the last shade. A new shade also decides the
// text colour, because drawContent compares it with 0x90.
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

platform::Image drawWindow(const Desktop& d, NodeId window, int widthPx, int heightPx,
                           const TextRenderer* text) {
  Canvas c = blank(widthPx, heightPx);
  const Node* w = d.node(window);
  // A missing window or one without area gives a blank picture of the requested size; leaving here
  // also keeps zero out of the divisions below.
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
    // The children of a dead node are not pushed, so its whole subtree is left out. A live node
    // without a frame paints nothing but still passes on its children.
    if (!n || !n->alive) continue;
    if (n->frame && !n->frame->isEmpty()) {
      const Rect& f = *n->frame;
      // Edges round outwards, so a thin element keeps at least a pixel: at scale 1, 10.3 to 10.6
      // becomes 10 to 11.
      int x0 = static_cast<int>(std::floor((f.minX() - wf.minX()) * sx));
      int y0 = static_cast<int>(std::floor((f.minY() - wf.minY()) * sy));
      int x1 = static_cast<int>(std::ceil((f.maxX() - wf.minX()) * sx));
      int y1 = static_cast<int>(std::ceil((f.maxY() - wf.minY()) * sy));
      c.box(x0, y0, x1, y1, shadeFor(n->role), line);
      if (text && text->ready()) drawContent(c, *text, d, *n, Box{x0, y0, x1, y1}, line, std::min(sx, sy));
    }
    // Pushed in reverse so the first child is popped first and later siblings are painted over
    // earlier ones.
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
