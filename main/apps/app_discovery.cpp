/*
 * Finds applications that match a query by asking several sources in turn and merging their
 * answers. Each source function hands locations to one Discovery, which resolves the path, reads
 * the bundle, tests its names against the query and either opens a candidate or adds a source to
 * an existing one. Each also appends a record of how well it went to the shared sources list. The
 * truncated flag is set wherever a limit cuts the work short, and discoverApps reads it last to
 * downgrade the records that claimed to be complete.
 */
#include "main/apps/app_discovery.h"

#include <algorithm>
#include <map>

#include "main/ax/unicode_text.h"
#include "platform/platform.h"

namespace tamsel::apps {
namespace {

constexpr size_t kMaxQueryLength = 256;
constexpr double kWalkSeconds = 2.0;
constexpr double kIndexGatherSeconds = 0.6;
// Later warnings are dropped from the reason text but still make the record less than complete.
constexpr size_t kMaxReasonWarnings = 8;
// Launch Services' "no application found": an empty answer, not a fault.
constexpr int kNoApplicationFound = -10814;

const char* const ALIAS_KEYS[] = {"CFBundleDisplayName", "CFBundleName", "CFBundleExecutable",
                                  "CFBundleIdentifier"};

std::optional<std::string> stringValue(const platform::InfoDictionary& info, const std::string& key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return it->second;
}

std::string fileName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A leading dot does not start an extension: "Notes.app" gives "Notes", while ".app" stays whole.
std::string withoutExtension(const std::string& name) {
  auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A complete record has no reason, even if one is passed; any other status carries the field,
// empty or not.
Json sourceRecord(const std::string& kind, const std::string& status, const std::string& reason = "") {
  Json r{{"kind", kind}, {"status", status}};
  if (status != "complete") r["reason"] = reason;
  return r;
}

// Trimming comes first, so surrounding blanks do not count toward the limit, and the trimmed text
// is what the sources are asked for.
std::string checkedQuery(const std::string& raw) {
  std::string q = text::trim(raw);
  if (q.empty() || text::length(q) > kMaxQueryLength || text::hasControlCharacter(q))
    throw DiscoveryError("tamsel-discovery", 1,
                         "query must contain 1\u2013256 characters without control characters");
  return q;
}

// One discovery: the candidates found so far, merged by resolved path.
class Discovery {
 public:
  Discovery(std::string query, long long maxCandidates) : query_(std::move(query)), max_(maxCandidates) {}

  // Safe to call repeatedly for one path: a known path only gains a source entry. The name test
  // runs for each call with that call's extra aliases, so one path can match through one source
  // and not through another.
  void add(const std::string& location, const std::string& kind,
           const std::vector<std::string>& extraAliases) {
    std::string path = platform::bundles().resolvedPath(location);
    // A reply cannot carry a path that is not UTF-8, and a mended one would name another file.
    if (text::sanitizeUtf8(path) != path) return;
    // The reference stays good because map nodes do not move when others are added.
    const Opened& opened = open(path);
    const platform::Bundle& bundle = opened.bundle;
    std::string baseName = withoutExtension(fileName(path));

    std::vector<std::string> aliases;
    for (const std::string& a : extraAliases) aliases.push_back(text::sanitizeUtf8(a));
    aliases.insert(aliases.end(), opened.aliases.begin(), opened.aliases.end());
    // Sorting brings equal names together so that unique can drop them, as when the display name
    // and the file name agree.
    std::sort(aliases.begin(), aliases.end());
    aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());

    // A query that is the full resolved path matches whatever the names say.
    bool matches = path == query_ || std::any_of(aliases.begin(), aliases.end(), [&](const std::string& a) {
                     return text::containsIgnoringCaseAndDiacritics(a, query_);
                   });
    if (!matches) return;

    Json entry{{"kind", kind}, {"entryPath", path}};
    // Looked up before the limit is tested, so a known candidate keeps gathering sources when the
    // list is full. Its aliases stay those of the first match.
    if (auto known = indexByPath_.find(path); known != indexByPath_.end()) {
      Json& sources = candidates_[known->second]["sources"];
      if (std::find(sources.begin(), sources.end(), entry) == sources.end()) sources.push_back(entry);
      return;
    }
    // With a limit of 200, the 201st distinct match is dropped and sets the flag.
    if (static_cast<long long>(candidates_.size()) >= max_) {
      truncated = true;
      return;
    }
    // Taken before the push, the size is the index the new candidate will get. Candidates are
    // never removed, so stored indexes stay valid.
    indexByPath_[path] = candidates_.size();
    candidates_.push_back(candidate(bundle, path, baseName, aliases, entry));
  }

  Json candidates() const { return Json(candidates_); }

  bool truncated = false;

 private:
  struct Opened {
    platform::Bundle bundle;
    std::vector<std::string> aliases;  ///< from its dictionaries and file name
  };

  // A bundle met again (the walk and the index name the same ones) is read once.
  const Opened& open(const std::string& path) {
    if (auto known = opened_.find(path); known != opened_.end()) return known->second;
    // A bundle that cannot be opened is remembered as an empty one; its file name and the caller's
    // extra aliases can still match.
    Opened o{platform::bundles().open(path).value_or(platform::Bundle{}), {}};
    for (const char* key : ALIAS_KEYS)
      for (const auto* dict : {&o.bundle.localizedInfo, &o.bundle.info})
        if (auto v = stringValue(*dict, key); v && !v->empty()) o.aliases.push_back(text::sanitizeUtf8(*v));
    o.aliases.push_back(withoutExtension(fileName(path)));
    return opened_.emplace(path, std::move(o)).first->second;
  }

  // The name is the first found of localized display name, plain display name, localized name and
  // plain name, with the file name as the fallback.
  static Json candidate(const platform::Bundle& bundle, const std::string& path, const std::string& baseName,
                        const std::vector<std::string>& aliases, const Json& entry) {
    platform::Bundles& bundles = platform::bundles();
    Json c{{"path", path}, {"aliases", aliases}, {"sources", Json::array({entry})}};
    c["name"] = baseName;
    for (auto [dict, key] :
         {std::pair{&bundle.localizedInfo, "CFBundleDisplayName"},
          std::pair{&bundle.info, "CFBundleDisplayName"}, std::pair{&bundle.localizedInfo, "CFBundleName"},
          std::pair{&bundle.info, "CFBundleName"}})
      if (auto v = stringValue(*dict, key)) {
        c["name"] = text::sanitizeUtf8(*v);
        break;
      }
    c["bundleId"] = text::sanitizeUtf8(stringValue(bundle.info, "CFBundleIdentifier").value_or(""));

    std::optional<std::string> exe = bundle.executable;
    if (!exe)
      if (auto name = stringValue(bundle.info, "CFBundleExecutable"))
        exe = bundles.executableNamed(path, *name);
    // Says only that the path exists, is no folder and can be executed. The leading test also
    // guards the dereferences after it.
    c["verified"] = exe && bundles.exists(*exe) && !bundles.isDirectory(*exe) && bundles.isExecutable(*exe);
    // A path that is not UTF-8 is left out rather than altered, so a candidate may be verified and
    // yet have no "exe".
    if (exe && text::sanitizeUtf8(*exe) == *exe) c["exe"] = *exe;

    std::optional<std::string> version = stringValue(bundle.info, "CFBundleShortVersionString");
    if (!version) version = stringValue(bundle.info, "CFBundleVersion");
    if (version) c["version"] = text::sanitizeUtf8(*version);
    return c;
  }

  std::string query_;
  long long max_;
  std::vector<Json> candidates_;
  std::map<std::string, size_t> indexByPath_;
  std::map<std::string, Opened> opened_;
};

// Running applications without a bundle location are skipped. The names the workspace reports go
// along as aliases, so a match does not depend on the bundle's dictionaries.
void askRunningApplications(Discovery& d, Json& sources) {
  for (const platform::RunningApp& app : platform::workspace().runningApplications()) {
    std::optional<std::string> location = platform::bundles().bundleLocation(app);
    if (!location) continue;
    std::vector<std::string> extra;
    if (app.name && !app.name->empty()) extra.push_back(*app.name);
    if (app.bundleId && !app.bundleId->empty()) extra.push_back(*app.bundleId);
    d.add(*location, "running", extra);
  }
  sources.push_back(sourceRecord("running", "complete"));
}

// Asks by name and then by identifier; the same path from both ends up as one source entry. The
// query is passed as an alias so that a hit gets through the name test even when the bundle's own
// names lack it.
void askLaunchServices(Discovery& d, Json& sources, const std::string& query) {
  if (auto path = platform::workspace().fullPathForApplication(query))
    d.add(*path, "launch_services", {query});
  platform::AppSearch::LookupResult found = platform::appSearch().applicationsForIdentifier(query);
  for (const std::string& path : found.paths) d.add(path, "launch_services", {query});
  if (found.error != 0 && found.error != kNoApplicationFound)
    sources.push_back(sourceRecord("launch_services", "partial", found.errorDescription));
  else
    sources.push_back(sourceRecord("launch_services", "complete"));
}

// The entry count and the deadline are shared by all roots, so an early large root can use up what
// later ones would need. Failed steps add a warning but do not count as entries.
void walkBundleFolders(Discovery& d, Json& sources, const std::vector<std::string>& roots,
                       long long maxEntries) {
  platform::Bundles& bundles = platform::bundles();
  double deadline = platform::clock().uptime() + kWalkSeconds;
  long long entries = 0;
  size_t enumerated = 0;
  std::vector<std::string> warnings;
  bool limitReached = false;

  for (const std::string& root : roots) {
    if (!bundles.exists(root)) {
      warnings.push_back("missing root: " + root);
      continue;
    }
    std::unique_ptr<platform::FolderWalk> walk = bundles.walk(root);
    if (!walk) {
      warnings.push_back("cannot enumerate: " + root);
      continue;
    }
    ++enumerated;
    while (std::optional<platform::FolderWalk::Step> step = walk->next()) {
      if (step->error) {
        warnings.push_back(step->path + ": " + *step->error);
        continue;
      }
      // Tested only once another step has arrived: with a limit of 3, a walk of exactly three
      // items ends complete and a fourth trips it. The clock is read between steps, so one slow
      // step can overrun the deadline.
      if (entries >= maxEntries || platform::clock().uptime() > deadline) {
        d.truncated = true;
        warnings.push_back("application enumeration limit reached");
        limitReached = true;
        break;
      }
      if (step->bundle) d.add(step->path, "application_bundles", {});
      ++entries;
    }
    if (limitReached) break;
  }

  if (warnings.empty()) {
    sources.push_back(sourceRecord("application_bundles", "complete"));
    return;
  }
  std::string reason;
  for (size_t i = 0; i < warnings.size() && i < kMaxReasonWarnings; ++i)
    reason += (i ? "; " : "") + warnings[i];
  // If no root could be walked the source is unavailable; one walked root is enough for partial.
  sources.push_back(sourceRecord("application_bundles", enumerated ? "partial" : "unavailable", reason));
}

void askIndex(Discovery& d, Json& sources, const std::string& query, long long maxEntries) {
  platform::AppSearch::IndexedResult r = platform::appSearch().indexedQuery(query, kIndexGatherSeconds);
  if (!r.started) {
    sources.push_back(sourceRecord("spotlight", "unavailable", "indexed query could not start"));
    return;
  }
  // Negative limits become 0 before the cast, since -1 as size_t would be a huge number and lift
  // the limit.
  size_t n = std::min(r.paths.size(), static_cast<size_t>(std::max(maxEntries, 0LL)));
  for (size_t i = 0; i < n; ++i) d.add(r.paths[i], "spotlight", {});
  bool cut = r.paths.size() > n;
  if (cut) d.truncated = true;
  if (r.finished && !cut)
    sources.push_back(sourceRecord("spotlight", "complete"));
  else
    sources.push_back(sourceRecord(
        "spotlight", "partial",
        r.finished ? "indexed result limit reached" : "indexed query gathering deadline reached"));
}

}  // namespace

// The order matters when maxCandidates is reached, because earlier sources fill the list first.
// The folder walk runs even without the system sources, and an empty roots list walks nothing and
// counts as complete.
Json discoverApps(const std::string& rawQuery, const std::optional<std::vector<std::string>>& roots,
                  bool includeSystemSources, long long maxEntries, long long maxCandidates) {
  std::string query = checkedQuery(rawQuery);
  Discovery d(query, maxCandidates);
  Json sources = Json::array();

  if (includeSystemSources) {
    askRunningApplications(d, sources);
    askLaunchServices(d, sources, query);
  }
  walkBundleFolders(d, sources, roots ? *roots : platform::bundles().defaultRoots(), maxEntries);
  if (includeSystemSources) askIndex(d, sources, query, maxEntries);

  // A cut in one source may have hidden matches from the others, so no record stays complete;
  // those already partial or unavailable keep their own reason.
  if (d.truncated)
    for (Json& s : sources)
      if (s["status"] == "complete")
        s = sourceRecord(s["kind"], "partial", "discovery collection limit reached");
  return Json{{"candidates", d.candidates()}, {"sources", std::move(sources)}, {"truncated", d.truncated}};
}

}  // namespace tamsel::apps
