#pragma once

#include <string>
#include <vector>

namespace tamsel::platform {

/// The system's index of installed applications.
class AppSearch {
 public:
  virtual ~AppSearch() = default;

  struct IndexedResult {
    bool started = false;   ///< the query could start at all
    bool finished = false;  ///< gathering finished within the wait
    std::vector<std::string> paths;  ///< every result, in the index's order
  };
  /// Applications whose display name, file name or identifier contains the
  /// query (case- and diacritic-insensitive); waits at most `gatherSeconds`.
  virtual IndexedResult indexedQuery(const std::string& query, double gatherSeconds) = 0;

  struct LookupResult {
    std::vector<std::string> paths;
    int error = 0;  ///< 0, or the lookup's error number (-10814: none found)
    std::string errorDescription;
  };
  /// Installed applications with exactly this identifier.
  virtual LookupResult applicationsForIdentifier(const std::string& identifier) = 0;
};

}  // namespace tamsel::platform
