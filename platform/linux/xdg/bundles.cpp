// The bundles service: desktop entries as application bundles, and a program file as its own.
#include "platform/linux/xdg/bundles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/linux/workspace/procfs.h"
#include "platform/linux/workspace/x11_app_identity.h"
#include "platform/linux/xdg/desktop_entries.h"
#include "platform/paths.h"

namespace tamsel::linuxdesk {
namespace {

// Running applications are matched against entries read at most this long ago.
constexpr double kEntriesFreshSeconds = 2.0;

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool hasDesktopSuffix(const std::string& name) {
  const std::string suffix = ".desktop";
  if (name.size() <= suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string standardized(const std::string& path) {
  std::string out;
  for (const auto& p : platform::pathComponents(path)) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::optional<std::string> realPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// The entry a process was started from, as GIO records it in the
// environment of what it launches.
std::optional<std::string> launchedEntry(platform::Pid pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<std::string> file, filePid;
  size_t i = 0;
  while (i < all.size()) {
    size_t end = all.find('\0', i);
    if (end == std::string::npos) end = all.size();
    std::string var = all.substr(i, end - i);
    if (var.rfind("GIO_LAUNCHED_DESKTOP_FILE=", 0) == 0) file = var.substr(26);
    if (var.rfind("GIO_LAUNCHED_DESKTOP_FILE_PID=", 0) == 0) filePid = var.substr(30);
    i = end + 1;
  }
  // A child of the launched process inherits the variable; only the launched one counts.
  if (!file || !filePid || *filePid != std::to_string(pid) || file->empty() || (*file)[0] != '/')
    return std::nullopt;
  return file;
}

class DirectoryWalk : public platform::FolderWalk {
 public:
  DirectoryWalk(const std::string& root, DIR* dir) { pushChildren(root, dir); }

  std::optional<Step> next() override {
    if (!pending_.empty()) {
      Step s = std::move(pending_.back());
      pending_.pop_back();
      return s;
    }
    if (stack_.empty()) return std::nullopt;
    std::string path = std::move(stack_.back());
    stack_.pop_back();
    Step step{path, false, std::nullopt};
    struct stat own {};
    if (lstat(path.c_str(), &own) != 0) return step;
    if (S_ISDIR(own.st_mode)) {
      DIR* dir = opendir(path.c_str());
      if (!dir) pending_.push_back(Step{path, false, std::string(std::strerror(errno))});
      pushChildren(path, dir);
    } else if (hasDesktopSuffix(path)) {
      step.bundle = isApplicationEntry(path) && !isShadowed(path);
    }
    return step;
  }

 private:
  // Children sorted, so every walk of the same tree visits it in one order.
  void pushChildren(const std::string& folder, DIR* dir) {
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end(), std::greater<>());
    std::string prefix = folder == "/" ? "/" : folder + "/";
    for (const auto& n : names) stack_.push_back(prefix + n);
  }

  std::vector<std::string> stack_;
  std::vector<Step> pending_;
};

class XdgBundles : public platform::Bundles {
 public:
  explicit XdgBundles(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {}

  std::string resolvedPath(const std::string& location) override {
    std::string path = standardized(location);
    return realPath(path).value_or(path);
  }

  std::optional<platform::Bundle> open(const std::string& path) override {
    if (hasDesktopSuffix(path)) {
      std::optional<DesktopEntry> e = readDesktopEntry(path);
      if (!e) return std::nullopt;
      return bundleOf(*e);
    }
    if (isExecutable(path) && !isDirectory(path)) return platform::Bundle{{}, {}, path};
    return std::nullopt;
  }

  std::optional<std::string> executableNamed(const std::string&, const std::string&) override {
    return std::nullopt;  // an entry names its program; there is no folder to look in
  }

  std::optional<std::string> bundleLocation(const platform::RunningApp& app) override {
    if (auto launched = launchedEntry(app.pid); launched && exists(*launched)) return resolvedPath(*launched);
    X11AppIdentity windows = x_ ? appIdentity(*x_, app.pid) : X11AppIdentity{};
    if (windows.applicationId)
      if (auto entry = entryPathForId(*windows.applicationId)) return resolvedPath(*entry);
    std::vector<std::string> classNames = windows.classNames;
    if (app.name) classNames.push_back(*app.name);
    const std::vector<DesktopEntry>& all = entries();
    for (const std::string& cls : classNames)
      for (const DesktopEntry& e : all)
        if (e.startupWMClass && equalsIgnoringAsciiCase(*e.startupWMClass, cls)) return resolvedPath(e.path);
    if (!app.executablePath) return std::nullopt;
    // An application often has further entries for its modes (Exec=app --preferences).
    const DesktopEntry* mode = nullptr;
    for (const DesktopEntry& e : all) {
      if (!e.executable || realPath(*e.executable) != *app.executablePath) continue;
      if (e.plainExec) return resolvedPath(e.path);
      if (!mode) mode = &e;
    }
    if (mode) return resolvedPath(mode->path);
    return std::nullopt;
  }

  std::vector<std::string> defaultRoots() override { return applicationDirs(); }

  bool exists(const std::string& path) override {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }

  bool isDirectory(const std::string& path) override {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool isExecutable(const std::string& path) override { return access(path.c_str(), X_OK) == 0; }

  std::unique_ptr<platform::FolderWalk> walk(const std::string& root) override {
    DIR* dir = opendir(root.c_str());
    if (!dir) return nullptr;
    return std::make_unique<DirectoryWalk>(root, dir);
  }

 private:
  static platform::Bundle bundleOf(const DesktopEntry& e) {
    platform::Bundle b;
    auto put = [](platform::InfoDictionary& d, const char* key, const std::optional<std::string>& v) {
      if (v) d[key] = *v;
    };
    put(b.info, "CFBundleDisplayName", e.name);
    put(b.info, "CFBundleName", e.genericName);
    if (e.program) put(b.info, "CFBundleExecutable", baseName(*e.program));
    put(b.info, "CFBundleIdentifier", e.id);
    put(b.info, "CFBundleShortVersionString", e.version);
    put(b.localizedInfo, "CFBundleDisplayName", e.localizedName);
    put(b.localizedInfo, "CFBundleName", e.localizedGenericName);
    b.executable = e.executable;
    return b;
  }

  const std::vector<DesktopEntry>& entries() {
    double now = monotonicSeconds();
    if (!loaded_ || now - loadedAt_ > kEntriesFreshSeconds) {
      entries_.clear();
      // GIO lists them in hash order; a fixed order makes every match repeatable.
      std::vector<std::string> paths = installedEntryPaths();
      std::sort(paths.begin(), paths.end());
      for (const std::string& path : paths)
        if (auto e = readDesktopEntry(path)) entries_.push_back(std::move(*e));
      loaded_ = true;
      loadedAt_ = now;
    }
    return entries_;
  }

  std::shared_ptr<X11Connection> x_;
  std::vector<DesktopEntry> entries_;
  bool loaded_ = false;
  double loadedAt_ = 0;
};

}  // namespace

std::unique_ptr<platform::Bundles> makeXdgBundles(std::shared_ptr<X11Connection> x) {
  return std::make_unique<XdgBundles>(std::move(x));
}

}  // namespace tamsel::linuxdesk
