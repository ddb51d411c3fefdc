#include "main/apps/window_list.h"

#include <algorithm>
#include <cmath>

#include "main/ax/unicode_text.h"
#include "platform/platform.h"

namespace tamsel::apps {
namespace {

// Anything this size or smaller is a tool strip or a handle, not a document window.
constexpr double kMinWidth = 80;
constexpr double kMinHeight = 60;

int64_t truncated(double v) {
  if (std::isnan(v)) return 0;
  // Just below 2^63 (about 9.22e18), so the cast stays in range; -3.7 becomes -3.
  constexpr double kMax = 9.2e18;
  return static_cast<int64_t>(std::clamp(v, -kMax, kMax));
}

bool listed(const platform::WindowInfo& w, platform::Pid pid) {
  // A missing owner, layer or bounds excludes the window. Both size limits are strict: 80 by 300
  // fails, 81 by 61 passes.
  if (!w.ownerPid || *w.ownerPid != pid) return false;
  if (!w.layer || *w.layer != 0) return false;
  return w.bounds && w.bounds->size.width > kMinWidth && w.bounds->size.height > kMinHeight;
}

}  // namespace

Json cgWindows(platform::Pid pid) {
  Json windows = Json::array();
  std::optional<std::vector<platform::WindowInfo>> list =
      platform::windowServer().windowList(/*excludeDesktopElements=*/true);
  if (!list) return windows;
  for (const platform::WindowInfo& w : *list) {
    if (!listed(w, pid)) continue;
    const platform::Rect& b = *w.bounds;
    // Mended, as X titles are: one bad title must not lose the whole list.
    windows.push_back(Json{{"windowId", w.number.value_or(0)},
                           {"title", text::sanitizeUtf8(w.title.value_or(""))},
                           {"onScreen", w.onScreen.value_or(false)},
                           {"frame",
                            {{"x", truncated(b.origin.x)},
                             {"y", truncated(b.origin.y)},
                             {"w", truncated(b.size.width)},
                             {"h", truncated(b.size.height)}}}});
  }
  return windows;
}

}  // namespace tamsel::apps
