#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/frame/json.h"
#include "platform/element.h"
#include "platform/status.h"

namespace tamsel::binding {

/// A bound target as kept beside its token.
struct BoundTarget {
  platform::Element element;
  platform::Element window;
  int64_t windowId = 0;
  bool includeContext = false;
};

inline constexpr size_t MAX_LIVE_TOKENS = 128;
inline constexpr double TOKEN_LIFETIME_SECONDS = 120.0;

/// The four process-wide binding tables (request thread only).
struct BindingTables {
  std::map<std::string, std::string> targetBindings;  ///< token to digest
  std::map<std::string, double> targetBindingIssued;  ///< token to issue uptime
  std::vector<std::string> targetBindingOrder;        ///< live tokens, oldest first
  std::map<std::string, BoundTarget> boundTargets;    ///< token to the bound target
};

BindingTables& bindingTables();
/// Empties all four tables.
void resetBindingTables();

/// Files `digest` under a fresh upper-case UUID token issued at `now`
/// (default: the system uptime), evicting the oldest beyond 128 live tokens.
/// Leaves `boundTargets` alone.
std::string issueBinding(const std::string& digest, std::optional<double> now = std::nullopt);

/// Uses up `token` whatever the outcome. Throws "TARGET_CHANGED" (empty
/// message) for an unknown, used, evicted or expired token or a different digest.
void consumeBinding(const std::string& token, const std::string& digest,
                    std::optional<double> now = std::nullopt);

/// Removes `token` from the digest, issue-time and order tables.
void forgetBinding(const std::string& token);

/// Throws "ACTION_UNCERTAIN" (empty message) when the request carries a
/// "targetToken" string and the failed call's `status` does not show that it
/// was refused before reaching the application: such a request may be
/// neither repeated nor reported as not delivered. A call refused before
/// sending leaves the request to go on as an unbound one would; its token is
/// used up all the same.
void refuseBoundReplayAfterDispatch(const Json& request, platform::AXStatus status);

}  // namespace tamsel::binding
