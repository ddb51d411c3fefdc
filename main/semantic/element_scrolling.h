#pragma once

#include <cstdint>
#include <optional>

#include "main/frame/json.h"
#include "main/semantic/semantic_verbs.h"
#include "platform/element.h"
#include "platform/status.h"

namespace tamsel::semantic {

inline constexpr int SCROLL_AREA_ANCESTORS = 16;
inline constexpr double SCROLL_PAGE_STEP = 0.9;
inline constexpr double SCROLL_SMALL_STEP = 0.1;
inline constexpr double SCROLL_TO_MARGIN = 8;
inline constexpr double SCROLL_CALIBRATION_STEP = 0.02;
inline constexpr double SCROLL_CALIBRATION_WAIT = 0.05;

/// The nearest ancestor (never the element itself) whose role is "AXScrollArea".
std::optional<platform::Element> scrollAreaOf(const platform::Element& element);

/// Moves the area's vertical bar so that the document moves up by `distance`
/// points (down when negative), measuring the document by its tallest
/// content or by a small calibration step watched on `probe`. None when the
/// bar cannot be moved; otherwise the status of the last write.
std::optional<platform::AXStatus> scrollArea(const platform::Element& area, double distance,
                                             const std::optional<platform::Element>& probe);

/// The "scrollElement" command: scrolls the area that holds (or is) the
/// element by `dy` steps (negative: down). Returns {"action", "delivery"}.
Json scrollElement(platform::Pid pid, int64_t id, std::optional<int64_t> observation, long long dy);

/// The verb "scroll_to": brings the element into its viewport.
Json scrollToVerb(const VerbContext& ctx);

}  // namespace tamsel::semantic
