#pragma once

#include <cstdint>
#include <optional>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel::observe {

/// Fingerprints the window (and its open menus) every interval until two in
/// a row are equal or the budget runs out: {"settled", "waitedMs"}. The
/// budget is clamped to 0..10000 ms and may be overrun by one interval and
/// one fingerprint; the interval to 10..1000 ms. Throws "WINDOW_NOT_FOUND"
/// (the window number, or "") when no window matches.
Json settle(platform::Pid pid, std::optional<int64_t> windowId, int64_t budgetMs, int64_t intervalMs);

}  // namespace tamsel::observe
