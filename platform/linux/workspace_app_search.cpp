#include "platform/linux/workspace_app_search.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/linux/workspace_procfs.h"

namespace tamsel::linuxdesk {
namespace {

constexpr int kNoneFound = -10814;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::vector<std::string> splitDirs(const char* value, const char* fallback) {
  std::vector<std::string> out;
  std::stringstream in(value && *value ? value : fallback);
  std::string dir;
  while (std::getline(in, dir, ':'))
    if (!dir.empty() && dir[0] == '/') out.push_back(dir);
  return out;
}

// Entries of every folder; an id seen in an earlier folder shadows later ones.
std::vector<DesktopEntry> loadEntries(const std::vector<std::string>& dirs, double deadline, bool* finished) {
  std::vector<DesktopEntry> entries;
  std::set<std::string> seen;
  *finished = true;
  for (const auto& dir : dirs) {
    DIR* dp = opendir(dir.c_str());
    if (!dp) continue;
    std::vector<std::string> names;
    while (dirent* e = readdir(dp)) {
      std::string n = e->d_name;
      if (n.size() > 8 && n.compare(n.size() - 8, 8, ".desktop") == 0) names.push_back(n);
    }
    closedir(dp);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      if (now() > deadline) {
        *finished = false;
        return entries;
      }
      std::string id = n.substr(0, n.size() - 8);
      if (!seen.insert(id).second) continue;
      std::ifstream in(dir + "/" + n);
      std::stringstream text;
      text << in.rdbuf();
      if (auto entry = parseDesktopEntry(id, text.str())) entries.push_back(*entry);
    }
  }
  return entries;
}

std::optional<std::string> programPath(const DesktopEntry& e) {
  if (e.program.empty()) return std::nullopt;
  if (e.program[0] != '/') return findExecutableOnPath(e.program);
  auto slash = e.program.rfind('/');
  return findExecutable(e.program.substr(slash + 1), e.program.substr(0, std::max<size_t>(slash, 1)));
}

void addUnique(std::vector<std::string>* paths, const std::string& p) {
  if (std::find(paths->begin(), paths->end(), p) == paths->end()) paths->push_back(p);
}

class DesktopFileSearch : public platform::AppSearch {
 public:
  explicit DesktopFileSearch(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}

  IndexedResult indexedQuery(const std::string& query, double gatherSeconds) override {
    IndexedResult r;
    r.started = true;
    std::string q = lower(query);
    for (const auto& e : loadEntries(dirs_, now() + std::max(gatherSeconds, 0.0), &r.finished)) {
      auto path = programPath(e);
      if (!path) continue;
      bool match = lower(e.name).find(q) != std::string::npos || lower(e.id).find(q) != std::string::npos ||
                   lower(baseName(*path)).find(q) != std::string::npos;
      if (match) addUnique(&r.paths, *path);
    }
    return r;
  }

  LookupResult applicationsForIdentifier(const std::string& identifier) override {
    LookupResult r;
    bool finished = true;
    for (const auto& e : loadEntries(dirs_, now() + 2.0, &finished)) {
      auto path = programPath(e);
      if (path && (e.id == identifier || baseName(*path) == identifier)) addUnique(&r.paths, *path);
    }
    if (auto exe = findExecutableOnPath(identifier)) addUnique(&r.paths, *exe);
    if (r.paths.empty()) {
      r.error = kNoneFound;
      r.errorDescription = "No application with this identifier is installed.";
    }
    return r;
  }

 private:
  std::vector<std::string> dirs_;
};

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(const std::string& id, const std::string& text) {
  DesktopEntry e;
  e.id = id;
  std::stringstream in(text);
  std::string line, group, type;
  bool hidden = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      group = line;
      continue;
    }
    if (group != "[Desktop Entry]") continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key == "Name")
      e.name = value;
    else if (key == "Exec")
      e.exec = value;
    else if (key == "Icon")
      e.icon = value;
    else if (key == "Type")
      type = value;
    else if ((key == "NoDisplay" || key == "Hidden") && value == "true")
      hidden = true;
  }
  if (type != "Application" || hidden || e.exec.empty()) return std::nullopt;
  e.program = execProgram(e.exec);
  if (e.program.empty()) return std::nullopt;
  return e;
}

std::string execProgram(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      word += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any || !word.empty()) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
    }
  }
  if (any || !word.empty()) words.push_back(word);
  size_t i = 0;
  if (i < words.size() && words[i] == "env") {
    ++i;
    while (i < words.size() && words[i].find('=') != std::string::npos && words[i][0] != '/') ++i;
  }
  return i < words.size() ? words[i] : "";
}

std::vector<std::string> defaultApplicationDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome == '/')
    dirs.push_back(std::string(dataHome) + "/applications");
  else if (home && *home == '/')
    dirs.push_back(std::string(home) + "/.local/share/applications");
  for (const auto& d : splitDirs(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
    dirs.push_back(d + "/applications");
  return dirs;
}

std::unique_ptr<platform::AppSearch> makeDesktopFileSearch(std::vector<std::string> applicationDirs) {
  if (applicationDirs.empty()) applicationDirs = defaultApplicationDirs();
  return std::make_unique<DesktopFileSearch>(std::move(applicationDirs));
}

}  // namespace tamsel::linuxdesk
