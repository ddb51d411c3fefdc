// The simulated application search: the scene's installed bundles as an
// index finds them.

#include <algorithm>
#include <cctype>

#include "platform/sim/services.h"
#include "platform/sim/text_edit.h"

namespace tamsel::sim {
namespace {

// Case and diacritic folding for Latin text, as the index compares names:
// Latin-1 letters lose their accents and combining marks are dropped.
std::u16string folded(const std::string& s) {
  static const char kLatin1[] =
      "aaaaaaaceeeeiiiidnooooo*ouuuuyts"
      "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
  std::u16string out;
  // Works unit by unit on UTF-16. A precomposed é (0xE9) is looked up at index 41 and gives e; e
  // followed by U+0301 loses the mark and gives e as well, so both spellings compare equal.
  for (char16_t c : toUtf16(s)) {
    if (c >= 0x300 && c < 0x370) continue;
    if (c >= 0xC0 && c <= 0xFF) c = static_cast<char16_t>(kLatin1[c - 0xC0]);
    // Limited to ASCII because std::tolower is undefined for values beyond unsigned char. Accented
    // capitals are already lower case from the table.
    if (c < 0x80) c = static_cast<char16_t>(std::tolower(static_cast<int>(c)));
    out += c;
  }
  return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
  // An empty query is found at position 0 of any text, so it matches every bundle.
  return folded(haystack).find(folded(needle)) != std::string::npos;
}

// Keeps a query from matching parent folders: "/Applications/Notes.app" is searched as
// "Notes.app".
std::string fileName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A missing key and a value that was not a string both give "", which only an empty query matches.
std::string infoString(const InstalledApp& a, const std::string& key) {
  auto it = a.info.find(key);
  return it != a.info.end() && it->second ? *it->second : "";
}

class SimAppSearch : public platform::AppSearch {
 public:
  explicit SimAppSearch(DesktopPtr d) : d_(std::move(d)) {}

  IndexedResult indexedQuery(const std::string& query, double gatherSeconds) override {
    IndexedResult r;
    const Scene& s = d_->scene();
    r.started = s.appSearchStarts;
    // An index that does not start returns before the clock moves.
    if (!r.started) return r;
    double gather = s.appSearchGatherSeconds;
    r.finished = gather <= gatherSeconds;
    // Spends the shorter of the two times. A gather of 3 s with 2 s allowed advances 2 and is
    // unfinished; with 5 s allowed it advances 3 and is finished. A negative allowance advances
    // nothing. Paths are filled in either way.
    d_->advance(std::min(gather, std::max(gatherSeconds, 0.0)));
    // Results given by the scene replace the matching, whatever the query.
    if (s.appSearchResults) {
      r.paths = *s.appSearchResults;
      return r;
    }
    for (const InstalledApp& a : s.installed)
      if (contains(a.name, query) || contains(fileName(a.path), query) || contains(a.bundleId, query) ||
          contains(infoString(a, "CFBundleDisplayName"), query) ||
          contains(infoString(a, "CFBundleIdentifier"), query))
        r.paths.push_back(a.path);
    return r;
  }

  LookupResult applicationsForIdentifier(const std::string& identifier) override {
    LookupResult r;
    const Scene& s = d_->scene();
    if (s.lookupError) {
      r.error = s.lookupError->first;
      r.errorDescription = s.lookupError->second;
      return r;
    }
    // An exact comparison without folding, unlike indexedQuery(). Bundles that share the
    // identifier are all returned, in scene order.
    for (const InstalledApp& a : s.installed)
      if (a.bundleId == identifier) r.paths.push_back(a.path);
    // Finding nothing is reported as an error, so an empty list never comes back without one.
    if (r.paths.empty()) {
      r.error = -10814;
      r.errorDescription = "no application found for the identifier";
    }
    return r;
  }

 private:
  DesktopPtr d_;
};

}  // namespace

std::unique_ptr<platform::AppSearch> makeAppSearch(DesktopPtr d) {
  return std::make_unique<SimAppSearch>(std::move(d));
}

}  // namespace tamsel::sim
