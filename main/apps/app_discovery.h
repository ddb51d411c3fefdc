#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/frame/json.h"

namespace tamsel::apps {

/// The platform error discovery throws for a query it refuses (not a
/// Failure: the frame answers "FAILED" with its description).
struct DiscoveryError : std::runtime_error {
  DiscoveryError(std::string domain, int code, const std::string& description)
      : std::runtime_error(description), domain(std::move(domain)), code(code) {}
  std::string domain;
  int code;
};

constexpr long long DISCOVERY_MAX_ENTRIES_DEFAULT = 12000;
constexpr long long DISCOVERY_MAX_CANDIDATES_DEFAULT = 200;

/// Installed applications whose names match `query`, from the running
/// applications, the lookups by name and identifier, a walk of the bundle
/// folders (`roots`, or the platform's defaults) and the system's index.
/// {"candidates", "sources", "truncated"}; every problem but a bad query is
/// reported inside the reply. Bounded by `maxEntries` visited items and
/// index results, `maxCandidates`, 2 s of walking and 0.6 s of gathering.
Json discoverApps(const std::string& query, const std::optional<std::vector<std::string>>& roots,
                  bool includeSystemSources, long long maxEntries, long long maxCandidates);

}  // namespace tamsel::apps
