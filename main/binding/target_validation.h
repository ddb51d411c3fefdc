#pragma once

#include <optional>

#include "main/frame/json.h"
#include "platform/element.h"
#include "platform/geometry.h"
#include "platform/status.h"

namespace tamsel::binding {

/// Checks, right before the first change, that a request carrying a
/// "targetToken" still acts on the bound target: same element and window,
/// same facts, within 120 s, once. Without a token it does nothing. With one
/// the token is used up however it ends. Throws "TARGET_CHANGED" or
/// "TARGET_UNVERIFIABLE" (empty messages, no extra).
void validateTarget(const Json& request, platform::Pid pid, const std::optional<platform::Element>& element,
                    const std::optional<platform::Point>& point);

/// Raises the bound window of a request's token (which stays live) and waits
/// 50 ms. Without a token it does nothing. Throws "TARGET_CHANGED" when the
/// token or its window number does not match, "TARGET_UNVERIFIABLE" when the
/// window refuses to be raised.
void raiseBoundWindow(const Json& request);

}  // namespace tamsel::binding
