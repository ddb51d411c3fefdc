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

/// Refuses, before anything is activated, a request whose "targetToken" can
/// no longer pass: unknown, used, expired, or naming another window than the
/// bound one. Throws "TARGET_CHANGED"; the token is left as it was. Without
/// a token it does nothing.
void refuseDeadToken(const Json& request);

}  // namespace tamsel::binding
