#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "main/frame/json.h"
#include "platform/element.h"
#include "platform/geometry.h"
#include "platform/status.h"

namespace tamsel::binding {

/// Roles of controls a hit on small content is promoted to.
extern const std::unordered_set<std::string> PRESSABLE_ROLES;

/// The element, or for a static text, image or group the nearest pressable
/// ancestor within 4 steps up.
platform::Element actionable(const platform::Element& element);

struct WindowOwner {
  platform::Pid pid = 0;
  std::string name;
};
/// The owner of the frontmost visible ordinary window under the point.
std::optional<WindowOwner> windowOwnerAt(platform::Point point);

struct Receiver {
  platform::Pid pid = 0;
  std::optional<platform::Element> element;
};
/// What receives input at the point: the hit element and its pid, else the
/// owner of the window there (no element); none when nothing is there.
std::optional<Receiver> receiverAt(platform::Point point);

/// Throws "POINT_OUTSIDE_APP" (extra {"owner"}) unless the point belongs to pid.
void requireOwnPoint(platform::Pid pid, platform::Point point);

/// The "target" command: binds the element at the point (or the focused
/// element) when it belongs to the application; names the point's owner
/// otherwise. Throws only bindTarget's "TARGET_CHANGED".
Json target(platform::Pid pid, std::optional<platform::Point> point, std::optional<int64_t> windowId,
            bool includeContext);

/// Issues a token over the element's facts and keeps the bound target. An
/// element without a window or window number (or whose facts cannot be
/// digested) answers the unbound reply with "bindingUnavailable". Throws
/// "TARGET_CHANGED" when `requestedWindow` is not the element's window number.
Json bindTarget(const platform::Element& element, platform::Pid pid, std::optional<int64_t> requestedWindow,
                bool includeContext);

}  // namespace tamsel::binding
