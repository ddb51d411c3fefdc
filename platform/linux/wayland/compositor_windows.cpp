// The compositor's own view of its windows: owner, title, place, focus, stacking.
#include "platform/linux/wayland/compositor_windows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

namespace tamsel::linuxdesk {
namespace {

using nlohmann::json;

// Turns sway's JSON window tree into a flat list and answers look-ups on it. parseSwayTree has
// collect walk the tree, numbering each view in drawing order as it is met, and then sorts the
// list by focus and visibility; the stacking number keeps the drawing order that this sort
// disturbs. The look-ups return pointers into the caller's vector, which are good only while that
// vector lives unchanged.
std::optional<platform::Rect> rectOf(const json& r) {
  if (!r.is_object()) return std::nullopt;
  auto num = [&](const char* k) { return r.contains(k) && r[k].is_number() ? r[k].get<double>() : 0.0; };
  return platform::Rect{{num("x"), num("y")}, {num("width"), num("height")}};
}

// Children in the compositor's focus order (most recently focused first);
// those the order leaves out keep their place after.
std::vector<const json*> inFocusOrder(const json& node, const char* key) {
  std::vector<const json*> kids;
  if (!node.contains(key) || !node[key].is_array()) return kids;
  std::map<int64_t, size_t> rank;
  if (node.contains("focus") && node["focus"].is_array()) {
    for (size_t i = 0; i < node["focus"].size(); ++i) {
      if (node["focus"][i].is_number_integer()) rank[node["focus"][i].get<int64_t>()] = i;
    }
  }
  for (const auto& k : node[key]) kids.push_back(&k);
  std::stable_sort(kids.begin(), kids.end(), [&](const json* a, const json* b) {
    auto ra = rank.find(a->value("id", int64_t{-1})), rb = rank.find(b->value("id", int64_t{-1}));
    // Children missing from the focus list share the rank after the last one, and the stable sort
    // keeps their order. With focus [7, 5], children 5, 6, 7 get ranks 1, 2, 0 and come out as 7,
    // 5, 6.
    size_t ia = ra == rank.end() ? rank.size() : ra->second, ib = rb == rank.end() ? rank.size() : rb->second;
    return ia < ib;
  });
  return kids;
}

bool isView(const json& n) {
  // A view has a shell (xdg_shell, xwayland); containers and workspaces do not.
  return n.contains("shell") && n["shell"].is_string();
}

void collect(const json& n, std::vector<CompositorWindow>& out) {
  if (isView(n)) {
    CompositorWindow w;
    w.id = n.value("id", int64_t{0});
    if (n.contains("pid") && n["pid"].is_number_integer()) w.pid = n["pid"].get<platform::Pid>();
    if (n.contains("name") && n["name"].is_string()) w.title = n["name"].get<std::string>();
    w.xwayland = n["shell"] == "xwayland";
    if (n.contains("app_id") && n["app_id"].is_string()) w.appId = n["app_id"].get<std::string>();
    if (w.appId.empty() && n.contains("window_properties") && n["window_properties"].is_object()) {
      w.appId = n["window_properties"].value("class", "");
    }
    w.outer = rectOf(n.value("rect", json()));
    // window_rect is relative to rect, so the outer origin is added: an outer origin of (100, 50)
    // and an inner one of (2, 25) put the content at (102, 75). Without an outer rectangle the
    // content stays unset.
    if (auto inner = rectOf(n.value("window_rect", json())); inner && w.outer) {
      w.content = platform::Rect{{w.outer->origin.x + inner->origin.x, w.outer->origin.y + inner->origin.y},
                                 inner->size};
    }
    w.focused = n.value("focused", false);
    // sway counts a view visible only on a shown workspace, never in the scratchpad.
    w.visible = n.value("visible", false);
    // The number of views collected so far, so the visiting order is the stacking order. A
    // workspace with floating F and tiled A and B, B focused last, gives F 0, B 1, A 2; visiting
    // the tiled nodes first would put them above F.
    w.stacking = static_cast<int>(out.size());
    out.push_back(std::move(w));
  }
  for (const json* k : inFocusOrder(n, "floating_nodes")) collect(*k, out);
  for (const json* k : inFocusOrder(n, "nodes")) collect(*k, out);
}

}  // namespace

std::vector<CompositorWindow> parseSwayTree(const std::string& text) {
  std::vector<CompositorWindow> out;
  // With exceptions switched off, malformed text gives a discarded value, which is not an object
  // and so leads to the empty list.
  json tree = json::parse(text, nullptr, false);
  if (!tree.is_object()) return out;
  collect(tree, out);
  // Shown windows before hidden ones, the focused one first.
  std::stable_sort(out.begin(), out.end(), [](const CompositorWindow& a, const CompositorWindow& b) {
    if (a.focused != b.focused) return a.focused;
    return a.visible && !b.visible;
  });
  return out;
}

const CompositorWindow* focusedWindow(const std::vector<CompositorWindow>& windows) {
  for (const auto& w : windows) {
    if (w.focused) return &w;
  }
  return nullptr;
}

const CompositorWindow* windowFor(const std::vector<CompositorWindow>& windows, platform::Pid pid,
                                  const std::string& title, double width, double height) {
  const CompositorWindow* best = nullptr;
  double bestScore = 0;
  for (const auto& w : windows) {
    if (pid == 0 || w.pid != pid) continue;
    // A wrong title costs more than any realistic difference in size: a window with the right
    // title that is 300 wider and 200 taller scores 500 and beats an exact fit under another title
    // at 1e9. On a tie the earlier window stays, since only a lower score replaces it.
    double score = w.title == title ? 0 : 1e9;
    if (w.content) score += std::fabs(w.content->size.width - width) + std::fabs(w.content->size.height - height);
    if (!best || score < bestScore) best = &w, bestScore = score;
  }
  return best;
}

const CompositorWindow* windowAt(const std::vector<CompositorWindow>& windows, platform::Point p) {
  const CompositorWindow* top = nullptr;
  for (const auto& w : windows) {
    const auto& r = w.outer;
    // The right and bottom edges are outside, so a point on the border between two adjoining
    // windows belongs to just one of them.
    if (!w.visible || !r || p.x < r->minX() || p.x >= r->maxX() || p.y < r->minY() || p.y >= r->maxY()) continue;
    // Compares stacking rather than taking the first hit, because the list puts the focused window
    // first even where another is drawn over it.
    if (!top || w.stacking < top->stacking) top = &w;
  }
  return top;
}

}  // namespace tamsel::linuxdesk
