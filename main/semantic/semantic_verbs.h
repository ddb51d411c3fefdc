#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/frame/json.h"
#include "platform/element.h"
#include "platform/status.h"

namespace tamsel::semantic {

/// Default and range of "budgetMs" and "intervalMs".
inline constexpr long long SEMANTIC_BUDGET_MS_DEFAULT = 1500;
inline constexpr long long SEMANTIC_BUDGET_MS_MIN = 100;
inline constexpr long long SEMANTIC_BUDGET_MS_MAX = 10000;
inline constexpr long long SEMANTIC_READ_SLICE_MS_MAX = 1500;
inline constexpr long long POLL_INTERVAL_MS_DEFAULT = 40;
inline constexpr long long POLL_INTERVAL_MS_MIN = 10;
inline constexpr long long POLL_INTERVAL_MS_MAX = 500;

/// The command's budget in milliseconds: "budgetMs" clamped, 1500 when it is
/// absent or not an integer.
long long budgetMs(const Json& request);
/// The poll interval in milliseconds: "intervalMs" clamped, 40 by default.
long long intervalMs(const Json& request);

/// What one verb works with: the element as resolved and read once on entry.
struct VerbContext {
  platform::Pid pid = 0;
  platform::Element element;
  std::string verb;
  std::string role;  ///< "" when unreadable
  std::optional<std::string> subrole;
  std::vector<std::string> actions;
  const Json& request;
  double interval = 0.04;  ///< seconds between polls

  bool offers(const char* action) const;
  /// The uptime at which polling stops: the command's deadline.
  double deadline() const;
};

/// The acted reply: "verb", "how", "delivery"; "state" when given.
Json acted(const VerbContext& ctx, const std::string& how, bool verified, const Json& state = nullptr);
/// The already reply: nothing was sent.
Json already(const VerbContext& ctx, const Json& state = nullptr);
/// Returns on status 0; otherwise throws what a failed changing call means:
/// "ACTION_UNCERTAIN" (empty) for a bound request, "ELEMENT_GONE" for a gone
/// element, else "ACTION_UNCERTAIN" with the status.
void dispatched(const VerbContext& ctx, platform::AXStatus status);

/// The "semantic" command: resolves the element, checks it, acts once with
/// the verb's mechanism and polls for the wanted state until the budget ends.
/// Returns the acted or already reply, or throws a Failure.
Json semantic(platform::Pid pid, int64_t id, std::optional<int64_t> observation, const std::string& verb,
              const std::optional<std::string>& value, const Json& request);

}  // namespace tamsel::semantic
