/*
 * Scrolls by writing a vertical scroll bar's value, either a stepwise amount for an element or as
 * far as it takes to bring an element into view. Both entry points find the enclosing scroll area,
 * turn the request into a signed distance in points and pass it to scrollArea, which converts that
 * into a bar value between 0 and 1. Bringing into view prefers the element's own scroll action and
 * uses the bar only when that is not offered. Failures before a write are thrown as undelivered,
 * later ones as uncertain.
 */
#include "main/semantic/element_scrolling.h"

#include <algorithm>
#include <cmath>

#include "main/ax/primitives.h"
#include "main/binding/target_validation.h"
#include "main/frame/failure.h"
#include "main/observe/snapshot.h"
#include "main/observe/window_targeting.h"
#include "main/semantic/state_polling.h"
#include "platform/platform.h"

namespace tamsel::semantic {

using platform::AXStatus;
using platform::Element;
using platform::Rect;
using platform::Value;

namespace {

double clampUnit(double v) { return std::clamp(v, 0.0, 1.0); }

std::optional<double> barValue(const Element& bar) {
  auto v = ax::attr(bar, "AXValue");
  if (!v) return std::nullopt;
  return v->number();
}

std::optional<double> currentBarValue(const Element& area) {
  auto bar = ax::elementOf(ax::attr(area, "AXVerticalScrollBar"));
  if (!bar) return std::nullopt;
  return barValue(*bar);
}

// The first child that is not a scroll bar and has a frame.
std::optional<Element> defaultProbe(const Element& area) {
  for (const Element& child : ax::elementsOf(ax::attr(area, "AXChildren"))) {
    if (ax::string(child, "AXRole", 160) == "AXScrollBar") continue;
    if (ax::frame(child)) return child;
  }
  return std::nullopt;
}

}  // namespace

// Starts at the parent, so an element that is itself a scroll area yields the one around it;
// scrollElement checks that case first. The ancestor limit also ends the climb if parents form a
// loop.
std::optional<Element> scrollAreaOf(const Element& element) {
  auto current = ax::elementOf(ax::attr(element, "AXParent"));
  for (int i = 0; i < SCROLL_AREA_ANCESTORS; ++i) {
    if (!current) return std::nullopt;
    if (ax::string(*current, "AXRole", 160) == "AXScrollArea") return current;
    current = ax::elementOf(ax::attr(*current, "AXParent"));
  }
  return std::nullopt;
}

// A positive distance raises the bar value, a negative one lowers it. An empty result means
// nothing was written; a status means at least one write was tried.
std::optional<AXStatus> scrollArea(const Element& area, double distance,
                                   const std::optional<Element>& probe) {
  if (distance == 0) return std::nullopt;
  auto bar = observe::verticalBar(area);
  if (!bar) return std::nullopt;
  auto areaFrame = ax::frame(area);
  if (!areaFrame) return std::nullopt;
  auto v = barValue(*bar);
  if (!v) return std::nullopt;

  // Measured by contents: the tallest one is the document.
  std::optional<Rect> document;
  for (const Element& e : ax::elementsOf(ax::attr(area, "AXContents"))) {
    auto f = ax::frame(e);
    if (f && (!document || f->height() > document->height())) document = f;
  }
  // The document must be taller by more than a point, which also keeps the divisor below away from
  // zero. With a 1000-point document in a 400-point area, a bar at 0.25 and distance 150, the new
  // value is 0.25 + 150/600 = 0.5.
  if (document && document->height() > areaFrame->height() + 1) {
    double next = clampUnit(*v + distance / (document->height() - areaFrame->height()));
    return ax::write(*bar, "AXValue", Value(next));
  }

  // Otherwise calibrate: a small step, watched on a probe element.
  std::optional<Element> reference = probe ? probe : defaultProbe(area);
  if (!reference) return std::nullopt;
  auto before = ax::frame(*reference);
  if (!before) return std::nullopt;
  const double sign = distance > 0 ? 1 : -1;
  const double t = clampUnit(*v + SCROLL_CALIBRATION_STEP * sign);
  // Clamping left no room to step: the bar is already at the end it would move towards.
  if (t == *v) return std::nullopt;
  if (AXStatus s = ax::write(*bar, "AXValue", Value(t)); s != AXStatus::Success) return s;
  // The application needs time to move its contents before the probe's frame is read again.
  platform::clock().runLoop(SCROLL_CALIBRATION_WAIT);
  auto after = ax::frame(*reference);
  if (after) {
    const double moved = after->minY() - before->minY();
    if (std::fabs(moved) > 0.5) {
      // The trial step already covered part of the distance, so only the rest is added to t. If
      // 0.50 to 0.55 moved the probe 30 points, one unit is 600 points, and distance 150 gives
      // (150 - 30)/600 + 0.55 = 0.75.
      const double perUnit = std::fabs(moved / (t - *v));
      const double final = clampUnit((distance - sign * std::fabs(moved)) / perUnit + t);
      return ax::write(*bar, "AXValue", Value(final));
    }
  }
  // The probe did not measurably move or lost its frame, so the trial step stays as the whole
  // scroll.
  return AXStatus::Success;
}

Json scrollElement(platform::Pid pid, int64_t id, std::optional<int64_t> observation, long long dy) {
  Element element = observe::element(pid, id, observation);
  if (!ax::alive(element))
    throw undelivered("ELEMENT_GONE", "the element is no longer in the interface; observe again");
  std::optional<Element> area = ax::string(element, "AXRole", 160) == "AXScrollArea"
                                    ? std::optional<Element>(element)
                                    : scrollAreaOf(element);
  std::optional<Rect> areaFrame = area ? ax::frame(*area) : std::nullopt;
  if (!area || !areaFrame || !observe::verticalBar(*area)) {
    throw undelivered("NOT_SCROLLABLE", "no scroll bar that can be set");
  }
  // Checked after the area and bar, so a zero request on something that cannot scroll still fails.
  if (dy == 0) return Json{{"action", "scrollBar (no change)"}, {"delivery", "not_delivered"}};
  // Three steps or more scroll a page; bounding first keeps the negation defined.
  const long long bounded = std::clamp(dy, -3LL, 3LL);
  const long long steps = bounded < 0 ? -bounded : bounded;
  const double height = areaFrame->height();
  const double span =
      steps >= 3 ? SCROLL_PAGE_STEP * height : static_cast<double>(steps) * SCROLL_SMALL_STEP * height;
  // Negative dy moves towards the document's end, hence the flipped sign.
  const double distance = dy < 0 ? span : -span;

  auto before = currentBarValue(*area);
  auto status = scrollArea(*area, distance, std::nullopt);
  if (!status) throw undelivered("NOT_SCROLLABLE", "the document fits; nothing to scroll");
  if (*status != AXStatus::Success) {
    throw uncertain("ACTION_UNCERTAIN", "the scroll bar answered " + std::to_string(platform::code(*status)) +
                                            "; observe before continuing");
  }
  auto after = currentBarValue(*area);
  // An unchanged or unreadable bar value, as when it already stood at its end, is reported as
  // unverified.
  const bool moved = before && after && *before != *after;
  return Json{{"action", "scrollBar"}, {"delivery", moved ? "delivered_verified" : "delivered_unverified"}};
}

Json scrollToVerb(const VerbContext& ctx) {
  const Element& element = ctx.element;
  std::optional<Element> area = scrollAreaOf(element);
  std::optional<Rect> viewport = area ? ax::frame(*area) : std::nullopt;
  if (!viewport) {
    if (auto window = observe::targetWindow(element)) viewport = ax::frame(*window);
  }
  auto rect = ax::frame(element);
  if (rect && viewport && viewport->contains(*rect)) return already(ctx);

  const bool byAction = ctx.offers("AXScrollToVisible");
  if (!byAction && !(area && observe::verticalBar(*area))) {
    throw undelivered("NOT_SUPPORTED", "this element cannot be scrolled into view");
  }
  binding::validateTarget(ctx.request, ctx.pid, element, std::nullopt);
  if (byAction) {
    dispatched(ctx, ax::perform(element, "AXScrollToVisible"));
  } else {
    if (!rect || !area || !viewport) throw undelivered("STATE_UNKNOWN", "where it is cannot be read");
    // Above the viewport the tops are compared, otherwise the bottoms. For a viewport from 100 to
    // 500 and an element from 520 to 560, the distance is 60 plus the margin.
    const double distance = viewport->minY() > rect->minY()
                                ? rect->minY() - viewport->minY() - SCROLL_TO_MARGIN
                                : rect->maxY() - viewport->maxY() + SCROLL_TO_MARGIN;
    // The element serves as its own probe, so calibration measures the very thing being moved.
    auto status = scrollArea(*area, distance, element);
    if (!status) throw undelivered("NOT_SUPPORTED", "the scroll area cannot be moved");
    dispatched(ctx, *status);
  }
  auto seen = pollState(ctx.deadline(), ctx.interval, inViewProbe(element, area));
  // Only the scroll-bar path fails here; after the element's own action, the reply just goes out
  // without confirmation.
  if (seen == false && !byAction) {
    throw uncertain("STATE_NOT_REACHED", "it is still out of view; observe before continuing");
  }
  return acted(ctx, byAction ? "AXScrollToVisible" : "scrollBar", seen == true);
}

}  // namespace tamsel::semantic
