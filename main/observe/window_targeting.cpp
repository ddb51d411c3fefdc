/*
 * Finds the window that a request means and matches accessibility windows to the numbers in the
 * system window list. windowElement goes by number, then by title, then by focus; for numbers it
 * relies on targetWindowId, which compares frames when a window reports no number of its own. A
 * requested number or title that matches nothing yields no window, not some other one.
 */
#include "main/observe/window_targeting.h"

#include <cmath>

#include "main/apps/window_list.h"
#include "main/ax/primitives.h"
#include "main/frame/json.h"
#include "main/frame/request_fields.h"

namespace tamsel::observe {

using platform::Element;
using platform::Pid;

namespace {

// A missing key counts as 0; a key that is not an integer spoils the frame.
std::optional<long long> frameKey(const Json& frame, const char* key) {
  if (!frame.contains(key)) return 0;
  return optionalIntegerField(frame, key);
}

bool frameMatches(const Json& record, const platform::Rect& f) {
  auto it = record.find("frame");
  if (it == record.end() || !it->is_object()) return false;
  const double want[] = {f.minX(), f.minY(), f.width(), f.height()};
  const char* keys[] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; ++i) {
    auto v = frameKey(*it, keys[i]);
    // For a window at x 100.4, listed values from 99 to 102 match. The negated form also rejects a
    // NaN difference.
    if (!v || !(std::fabs(static_cast<double>(*v) - want[i]) < 2)) return false;
  }
  return true;
}

}  // namespace

std::optional<Element> windowElement(const Element& app, const std::optional<std::string>& title,
                                     std::optional<int64_t> windowId, Pid pid) {
  auto windows = ax::elementsOf(ax::attr(app, "AXWindows"));
  // A number outranks a title, which is then ignored.
  if (windowId) {
    for (const Element& w : windows) {
      if (targetWindowId(pid, w) == windowId) return w;
    }
    return std::nullopt;
  }
  // A case-sensitive substring test in which the first match wins; an empty title counts as none
  // given.
  if (title && !title->empty()) {
    for (const Element& w : windows) {
      if (ax::string(w, "AXTitle", 400).value_or("").find(*title) != std::string::npos) return w;
    }
    return std::nullopt;
  }
  if (auto w = ax::elementOf(ax::attr(app, "AXFocusedWindow"))) return w;
  if (auto w = ax::elementOf(ax::attr(app, "AXMainWindow"))) return w;
  if (!windows.empty()) return windows.front();
  return std::nullopt;
}

std::optional<int64_t> targetWindowId(Pid pid, const Element& window) {
  // A number of zero or below is treated as not reported and leads to the frame comparison.
  if (auto v = ax::attr(window, "AXWindowNumber"); v && v->asInt() && *v->asInt() > 0) return *v->asInt();
  auto f = ax::frame(window);
  if (!f) return std::nullopt;
  const Json* kept = nullptr;
  int count = 0;
  // Kept in a local because kept points into it until the return.
  const Json records = apps::cgWindows(pid);
  for (const Json& record : records) {
    if (!frameMatches(record, *f)) continue;
    kept = &record;
    // Two windows with the same frame cannot be told apart, so no number is given.
    if (++count > 1) return std::nullopt;
  }
  if (count != 1) return std::nullopt;
  return optionalIntegerField(*kept, "windowId");
}

std::optional<Element> targetWindow(const Element& element) {
  if (ax::string(element, "AXRole", 160) == "AXWindow") return element;
  return ax::elementOf(ax::attr(element, "AXWindow"));
}

// A bar counts only when its value is numeric and can be set; otherwise visit makes no scroll
// record.
std::optional<Element> verticalBar(const Element& element) {
  auto bar = ax::elementOf(ax::attr(element, "AXVerticalScrollBar"));
  if (!bar || !ax::settable(*bar, "AXValue")) return std::nullopt;
  auto value = ax::attr(*bar, "AXValue");
  if (!value || !value->isNumber()) return std::nullopt;
  return bar;
}

}  // namespace tamsel::observe
