// Installed desktop entries read through GIO's key-file reader: what each says of its application.
#include "platform/linux/xdg/desktop_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <tuple>

#include "platform/linux/workspace/procfs.h"

namespace tamsel::linuxdesk {
namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
constexpr const char* kSuffix = ".desktop";
// Bounds of the look for files GIO's index would hang on.
constexpr long kHazardScanItems = 20000;
constexpr int kHazardScanDepth = 4;

// Folders a packaging system exports entries to, added when present.
const char* const kExportedDirs[] = {"/var/lib/flatpak/exports/share/applications",
                                     "/var/lib/snapd/desktop/applications"};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct StrvDeleter {
  void operator()(gchar** p) const { g_strfreev(p); }
};
struct KeyFileDeleter {
  void operator()(GKeyFile* k) const { g_key_file_unref(k); }
};
struct ObjectDeleter {
  void operator()(gpointer o) const { g_object_unref(o); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, ObjectDeleter>;

std::optional<std::string> taken(gchar* s) {
  if (!s) return std::nullopt;
  std::unique_ptr<gchar, GFreeDeleter> owned(s);
  return std::string(s);
}

std::optional<std::string> keyString(GKeyFile* k, const char* key) {
  return taken(g_key_file_get_string(k, kGroup, key, nullptr));
}

// The value for the user's language, else the plain one.
std::optional<std::string> localeString(GKeyFile* k, const char* key) {
  return taken(g_key_file_get_locale_string(k, kGroup, key, nullptr, nullptr));
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An entry is a small regular file; anything else (a FIFO would block the
// read for ever, a device never end it) is not read.
constexpr off_t kMaxEntryBytes = 1 << 20;

// Opened without blocking and checked on the open file, so a FIFO swapped in
// after a look at the path still cannot hold the read.
std::optional<std::string> entryText(const std::string& path) {
  struct stat before {};
  // Opening a device can do something; only what looks like a file is opened.
  if (stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxEntryBytes) {
    std::string buf(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < buf.size()) {
      ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    buf.resize(got);
    text = std::move(buf);
  }
  ::close(fd);
  return text;
}

KeyFilePtr loadKeyFile(const std::string& path) {
  std::optional<std::string> text = entryText(path);
  if (!text) return nullptr;
  KeyFilePtr k(g_key_file_new());
  if (!g_key_file_load_from_data(k.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr))
    return nullptr;
  if (!g_key_file_has_group(k.get(), kGroup)) return nullptr;
  return k;
}

bool isApplication(GKeyFile* k) { return keyString(k, G_KEY_FILE_DESKTOP_KEY_TYPE) == "Application"; }

// The program an Exec line starts, by GLib's shell quoting (Exec uses the
// same quoting; field codes are separate words after the program).
std::optional<std::string> execProgram(const std::string& exec, bool* plain) {
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) return std::nullopt;
  std::unique_ptr<gchar*, StrvDeleter> owned(argv);
  int i = 0;
  if (i < argc && baseName(argv[i]) == "env") {
    ++i;
    while (i < argc && argv[i][0] != '/' && std::string(argv[i]).find('=') != std::string::npos) ++i;
  }
  if (i >= argc || !*argv[i]) return std::nullopt;
  *plain = true;
  for (int a = i + 1; a < argc; ++a) *plain = *plain && std::strlen(argv[a]) == 2 && argv[a][0] == '%';
  return std::string(argv[i]);
}

std::optional<std::string> programLocation(const std::string& program) {
  if (program.find('/') == std::string::npos) return findExecutableOnPath(program);
  if (program[0] == '/') return program;
  return std::nullopt;  // relative to a working directory the entry does not have
}

std::optional<std::string> filenameOf(GDesktopAppInfo* info) {
  const char* f = info ? g_desktop_app_info_get_filename(info) : nullptr;
  if (!f) return std::nullopt;
  return std::string(f);
}

std::string withSuffix(const std::string& id) { return endsWith(id, kSuffix) ? id : id + kSuffix; }

std::vector<std::string> splitDirs(const char* value, const char* fallback) {
  std::vector<std::string> out;
  std::stringstream in(value && *value ? value : fallback);
  std::string dir;
  while (std::getline(in, dir, ':'))
    if (!dir.empty() && dir[0] == '/') out.push_back(dir);
  return out;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Looks for the first file named *.desktop below `dir` that reading would
// block on or never finish (a FIFO, a socket, a device), visiting at most
// `*budget` items.
std::optional<std::string> hazardBelow(const std::string& dir, int depth, long* budget) {
  DIR* d = opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> subdirs;
  std::optional<std::string> found;
  while (dirent* e = readdir(d)) {
    if (--*budget < 0) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN || (type == DT_LNK && endsWith(name, kSuffix))) {
      struct stat st {};
      if (stat(path.c_str(), &st) != 0) continue;  // dangling: nothing to read
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
      if (e->d_type == DT_LNK && type == DT_DIR) continue;  // GIO does not follow these
    }
    if (type == DT_DIR) {
      subdirs.push_back(path);
    } else if (type != DT_REG && type != DT_LNK && endsWith(name, kSuffix)) {
      found = path;
      break;
    }
  }
  closedir(d);
  if (depth > 0)
    for (size_t i = 0; i < subdirs.size() && !found && *budget >= 0; ++i)
      found = hazardBelow(subdirs[i], depth - 1, budget);
  return found;
}

template <typename Visit>
void forEachInstalled(Visit visit) {
  if (indexHazard()) return;
  GList* all = g_app_info_get_all();
  for (GList* l = all; l; l = l->next) {
    auto* info = G_DESKTOP_APP_INFO(l->data);
    if (!g_desktop_app_info_get_is_hidden(info) && !visit(info)) break;
  }
  g_list_free_full(all, g_object_unref);
}

// Entries that answer a lookup alike, in a fixed order: the one that starts
// the application itself before its modes ("--preferences"), a file before
// a link to one, then by path.
void inPreferredOrder(std::vector<std::string>& paths) {
  std::vector<std::tuple<bool, bool, std::string>> keyed;
  for (const std::string& p : paths) {
    std::optional<DesktopEntry> e = readDesktopEntry(p);
    struct stat st {};
    const bool link = lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    keyed.emplace_back(!(e && e->plainExec), link, p);
  }
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 0; i < paths.size(); ++i) paths[i] = std::get<2>(keyed[i]);
}

}  // namespace

std::optional<DesktopEntry> readDesktopEntry(const std::string& path) {
  KeyFilePtr k = loadKeyFile(path);
  if (!k || !isApplication(k.get())) return std::nullopt;
  DesktopEntry e;
  e.path = path;
  e.id = desktopId(path);
  e.name = keyString(k.get(), G_KEY_FILE_DESKTOP_KEY_NAME);
  e.localizedName = localeString(k.get(), G_KEY_FILE_DESKTOP_KEY_NAME);
  e.genericName = keyString(k.get(), G_KEY_FILE_DESKTOP_KEY_GENERIC_NAME);
  e.localizedGenericName = localeString(k.get(), G_KEY_FILE_DESKTOP_KEY_GENERIC_NAME);
  e.startupWMClass = keyString(k.get(), G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS);
  // "Version" is the version of the entry format, not of the application.
  e.version = keyString(k.get(), "X-AppImage-Version");
  e.hidden = g_key_file_get_boolean(k.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
  std::optional<std::string> tryExec = keyString(k.get(), G_KEY_FILE_DESKTOP_KEY_TRY_EXEC);
  std::optional<std::string> execProgramName;
  if (auto exec = keyString(k.get(), G_KEY_FILE_DESKTOP_KEY_EXEC))
    execProgramName = execProgram(*exec, &e.plainExec);
  e.program = tryExec && !tryExec->empty() ? tryExec : execProgramName;
  if (e.program) e.executable = programLocation(*e.program);
  return e;
}

bool isApplicationEntry(const std::string& path) {
  KeyFilePtr k = loadKeyFile(path);
  return k && isApplication(k.get()) &&
         !g_key_file_get_boolean(k.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
}

bool isShadowed(const std::string& path) {
  std::vector<std::string> dirs = applicationDirs();
  for (size_t i = 0; i < dirs.size(); ++i) {
    const std::string& dir = dirs[i];
    if (path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 || path[dir.size()] != '/')
      continue;
    std::string relative = path.substr(dir.size());
    for (size_t j = 0; j < i; ++j) {
      struct stat st {};
      if (lstat((dirs[j] + relative).c_str(), &st) == 0) return true;
    }
    return false;
  }
  return false;
}

std::vector<std::string> applicationDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome == '/')
    dirs.push_back(withoutTrailingSlash(dataHome) + "/applications");
  else if (home && *home == '/')
    dirs.push_back(withoutTrailingSlash(home) + "/.local/share/applications");
  for (const auto& d : splitDirs(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
    dirs.push_back(withoutTrailingSlash(d) + "/applications");
  std::vector<std::string> exported(std::begin(kExportedDirs), std::end(kExportedDirs));
  if (home && *home == '/')
    exported.insert(exported.begin(),
                    withoutTrailingSlash(home) + "/.local/share/flatpak/exports/share/applications");
  for (const auto& d : exported) {
    bool listed = false;
    for (const auto& known : dirs) listed = listed || known == d;
    if (!listed && isDirectory(d)) dirs.push_back(d);
  }
  return dirs;
}

std::string desktopId(const std::string& path) {
  std::string id = baseName(path);
  for (const auto& dir : applicationDirs()) {
    if (path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/') {
      id = path.substr(dir.size() + 1);
      for (char& c : id)
        if (c == '/') c = '-';
      break;
    }
  }
  if (endsWith(id, kSuffix)) id.resize(id.size() - std::string(kSuffix).size());
  return id;
}

std::optional<std::string> indexHazard() {
  long budget = kHazardScanItems;
  for (const auto& dir : applicationDirs())
    if (auto found = hazardBelow(dir, kHazardScanDepth, &budget)) return found;
  return std::nullopt;
}

std::optional<std::string> entryPathForId(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos || indexHazard()) return std::nullopt;
  AppInfoPtr info(g_desktop_app_info_new(withSuffix(id).c_str()));
  if (!info || g_desktop_app_info_get_is_hidden(info.get())) return std::nullopt;
  return filenameOf(info.get());
}

std::optional<std::string> entryPathForName(const std::string& name) {
  std::vector<std::string> found;
  forEachInstalled([&](GDesktopAppInfo* info) {
    const char* localized = g_app_info_get_name(G_APP_INFO(info));
    std::optional<std::string> plain =
        taken(g_desktop_app_info_get_string(info, G_KEY_FILE_DESKTOP_KEY_NAME));
    if ((localized && name == localized) || plain == name)
      if (auto f = filenameOf(info)) found.push_back(*f);
    return true;
  });
  inPreferredOrder(found);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<std::string> entryPathForProgram(const std::string& program) {
  std::vector<std::string> found;
  forEachInstalled([&](GDesktopAppInfo* info) {
    // GIO's own executable keeps the Exec line's quotes: read the entry instead.
    std::optional<std::string> file = filenameOf(info);
    std::optional<DesktopEntry> e = file ? readDesktopEntry(*file) : std::nullopt;
    if (e && e->program && baseName(*e->program) == program) found.push_back(*file);
    return true;
  });
  inPreferredOrder(found);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<std::string> searchEntries(const std::string& query) {
  std::vector<std::string> paths;
  if (indexHazard()) return paths;
  gchar*** groups = g_desktop_app_info_search(query.c_str());
  for (gchar*** group = groups; group && *group; ++group) {
    std::vector<std::string> equals;
    for (gchar** id = *group; *id; ++id) {
      AppInfoPtr info(g_desktop_app_info_new(*id));
      if (!info || g_desktop_app_info_get_is_hidden(info.get())) continue;
      if (auto f = filenameOf(info.get())) equals.push_back(*f);
    }
    // A group's entries scored alike; GIO lists them in hash order.
    inPreferredOrder(equals);
    paths.insert(paths.end(), equals.begin(), equals.end());
    g_strfreev(*group);
  }
  g_free(groups);
  return paths;
}

std::vector<std::string> installedEntryPaths() {
  std::vector<std::string> paths;
  forEachInstalled([&](GDesktopAppInfo* info) {
    if (auto f = filenameOf(info)) paths.push_back(*f);
    return true;
  });
  return paths;
}

}  // namespace tamsel::linuxdesk
