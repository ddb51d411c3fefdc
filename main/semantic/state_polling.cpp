#include "main/semantic/state_polling.h"

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "main/ax/unicode_text.h"
#include "main/observe/element_state.h"
#include "main/observe/menus_dialogs.h"
#include "main/observe/window_targeting.h"
#include "platform/platform.h"

namespace tamsel::semantic {

using observe::Checked;
using platform::Element;

std::optional<bool> pollState(double until, double interval, const Probe& probe) {
  std::optional<bool> result;
  for (;;) {
    std::optional<bool> sample = probe();
    if (sample == true) return true;
    if (sample == false) result = false;
    if (platform::clock().uptime() >= until) return result;
    platform::clock().runLoop(interval);
  }
}

double pollDeadline() {
  const auto& deadline = ax::deadlineState().activeDeadline;
  return deadline ? *deadline : platform::clock().uptime();
}

namespace {

std::optional<bool> asBoolean(std::optional<Checked> c) {
  if (c == Checked::True) return true;
  if (c == Checked::False) return false;
  return std::nullopt;
}

}  // namespace

Probe checkedProbe(const Element& element, bool wanted) {
  return [element, wanted]() -> std::optional<bool> {
    auto now = asBoolean(observe::liveChecked(element));
    if (!now) return std::nullopt;
    return *now == wanted;
  };
}

Probe expandedProbe(const Element& element, bool wanted) {
  return [element, wanted]() -> std::optional<bool> {
    auto now = observe::liveExpanded(element);
    if (!now) return std::nullopt;
    return *now == wanted;
  };
}

Probe selectedProbe(const Element& item) {
  return [item]() -> std::optional<bool> {
    auto selected = ax::attr(item, "AXSelected");
    if (selected && selected->asBool()) return *selected->asBool();
    return asBoolean(observe::liveChecked(item));
  };
}

Probe valueSetProbe(const Element& element, const std::string& text) {
  return [element, text]() -> std::optional<bool> {
    auto v = ax::attr(element, "AXValue");
    if (!v || !v->asString()) return std::nullopt;
    return *v->asString() == text;
  };
}

Probe listOpenProbe(const Element& element, platform::Pid pid, std::optional<Element>* found) {
  return [element, pid, found]() -> std::optional<bool> {
    auto menu = observe::openMenuNear(element, pid);
    if (!menu) return std::nullopt;
    *found = menu;
    return true;
  };
}

Probe shownValueProbe(const Element& element, const std::string& expected) {
  return [element, expected]() -> std::optional<bool> {
    std::optional<std::string> shown;
    auto v = ax::attr(element, "AXValue");
    if (v && v->asString()) {
      shown = *v->asString();
    } else {
      shown = ax::string(element, "AXTitle", 400);
    }
    if (!shown) return std::nullopt;
    return text::trim(*shown) == text::trim(expected);
  };
}

Probe inViewProbe(const Element& element, const std::optional<Element>& area) {
  return [element, area]() -> std::optional<bool> {
    auto rect = ax::frame(element);
    if (!rect) return std::nullopt;
    std::optional<platform::Rect> viewport;
    if (area) viewport = ax::frame(*area);
    if (!viewport) {
      if (auto window = observe::targetWindow(element)) viewport = ax::frame(*window);
    }
    if (!viewport) return std::nullopt;
    platform::Point centre{(rect->minX() + rect->maxX()) / 2, (rect->minY() + rect->maxY()) / 2};
    return viewport->contains(centre);
  };
}

Probe menuOpenProbe(const Element& element, platform::Pid pid) {
  return [element, pid]() -> std::optional<bool> {
    if (observe::openMenuNear(element, pid)) return true;
    return std::nullopt;
  };
}

Probe valueChangedProbe(const Element& element, const std::string& before) {
  return [element, before]() -> std::optional<bool> {
    auto now = ax::text(ax::attr(element, "AXValue"), 200);
    if (!now) return std::nullopt;
    return *now != before;
  };
}

}  // namespace tamsel::semantic
