#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/frame/json.h"
#include "platform/element.h"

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
/// "targetToken" string: a bound request whose call failed after its token
/// was used may be neither repeated nor reported as not delivered.
void refuseBoundReplayAfterDispatch(const Json& request);

}  // namespace tamsel::binding
