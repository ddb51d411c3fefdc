// The application-search service: GIO's desktop-entry search, best first.
#include "platform/linux/xdg/app_search.h"

#include <sys/stat.h>

#include "platform/linux/xdg/desktop_entries.h"

namespace tamsel::linuxdesk {
namespace {

constexpr int kNoneFound = -10814;
// The index could not be asked: any error number other than "none found".
constexpr int kIndexUnsafe = -10810;

bool anyApplicationDir() {
  for (const auto& dir : applicationDirs()) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  }
  return false;
}

class DesktopFileSearch : public platform::AppSearch {
 public:
  // GIO answers from its in-memory index at once: the wait is never needed.
  IndexedResult indexedQuery(const std::string& query, double) override {
    IndexedResult r;
    r.started = anyApplicationDir() && !indexHazard();
    if (!r.started) return r;
    r.finished = true;
    r.paths = searchEntries(query);
    return r;
  }

  LookupResult applicationsForIdentifier(const std::string& identifier) override {
    LookupResult r;
    if (auto hazard = indexHazard()) {
      r.error = kIndexUnsafe;
      r.errorDescription = "desktop entries not read: " + *hazard + " is not a regular file";
      return r;
    }
    if (auto path = entryPathForId(identifier)) {
      r.paths.push_back(*path);
    } else {
      r.error = kNoneFound;
      r.errorDescription = "no desktop entry has this id";
    }
    return r;
  }
};

}  // namespace

std::unique_ptr<platform::AppSearch> makeDesktopFileSearch() { return std::make_unique<DesktopFileSearch>(); }

}  // namespace tamsel::linuxdesk
