// The simulated disk: the scene's installed bundles, its "disk" items and the
// running applications' bundles and executables, with folders implied above
// every item.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/paths.h"
#include "platform/sim/services.h"

namespace tamsel::sim {
namespace {

using Kind = DiskItem::Kind;

// Limits the links followed in one resolve, since two links that point at each other would
// otherwise never end.
constexpr int kMaxLinkHops = 32;

// Joins the first count parts into an absolute path: a, b, c with a count of 2 gives /a/b, and a
// count of 0 gives the root.
std::string joined(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "/" + parts[i];
  return out.empty() ? "/" : out;
}

// Paths are rebuilt from their components before they become keys, so that lookups by joined paths
// find them.
std::string standardized(const std::string& path) {
  auto parts = platform::pathComponents(path);
  return joined(parts, parts.size());
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Without a slash, npos + 1 wraps to 0 and the whole string is returned.
std::string lastComponent(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool isBundleName(const std::string& name) {
  auto dot = name.find_last_of('.');
  // A name whose only dot comes first, such as .app, has no extension and is no bundle; Tool.APP
  // is one, as case is ignored.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == "app";
}

// A snapshot of the scene's files, filled in the constructor and not changed afterwards, so later
// edits to the scene do not show. put keeps the two maps in step: every path but the root is also
// listed under its parent.
class Disk {
 public:
  explicit Disk(const Scene& s) {
    // The explicit items go in first and the calls below pass false, so a scene can turn a bundle
    // or executable path into a link or an unreadable folder without it being overwritten.
    for (const auto& [path, item] : s.disk) put(standardized(path), item);
    for (const InstalledApp& a : s.installed) {
      put(standardized(a.path), {Kind::Folder, "", ""}, false);
      if (!a.executable) continue;
      using State = InstalledApp::ExecutableState;
      // The application still names its executable, but nothing is put on the disk for it.
      if (a.executableState == State::Missing) continue;
      Kind k = a.executableState == State::Folder  ? Kind::Folder
               : a.executableState == State::Plain ? Kind::File
                                                   : Kind::Executable;
      put(standardized(*a.executable), {k, "", ""}, false);
    }
    for (const AppSpec& a : s.apps) {
      if (a.bundlePath) put(standardized(*a.bundlePath), {Kind::Folder, "", ""}, false);
      if (a.executablePath) put(standardized(*a.executablePath), {Kind::Executable, "", ""}, false);
    }
  }

  // Symbolic links resolved in every component, as far as they lead.
  std::string resolve(const std::string& location) const {
    std::vector<std::string> parts = platform::pathComponents(location);
    // Each pass replaces the first link found from the root down, then starts again, because the
    // target may contain links itself. When the limit is reached, the path is returned as far as
    // it got.
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
      bool followed = false;
      for (size_t n = 1; n <= parts.size() && !followed; ++n) {
        auto it = items_.find(joined(parts, n));
        if (it == items_.end() || it->second.kind != Kind::Link) continue;
        std::string target = it->second.target;
        // A relative target starts from the folder that holds the link: with /a/b linking to c,
        // the path /a/b/d becomes /a/c/d.
        if (target.empty() || target[0] != '/') target = joined(parts, n - 1) + "/" + target;
        std::vector<std::string> rest(parts.begin() + static_cast<long>(n), parts.end());
        parts = platform::pathComponents(target);
        parts.insert(parts.end(), rest.begin(), rest.end());
        followed = true;
      }
      if (!followed) break;
    }
    return joined(parts, parts.size());
  }

  // Follows no links, so callers pass the path through resolve first. The pointer stays good as
  // long as the Disk does.
  const DiskItem* item(const std::string& resolvedPath) const {
    auto it = items_.find(resolvedPath);
    return it == items_.end() ? nullptr : &it->second;
  }

  std::vector<std::string> children(const std::string& folder) const {
    auto it = children_.find(folder);
    return it == children_.end() ? std::vector<std::string>{} : it->second;
  }

 private:
  void put(const std::string& path, DiskItem item, bool replace = true) {
    if (!replace && items_.count(path)) return;
    // This must be read before the assignment below, which creates the entry.
    bool known = items_.count(path) > 0;
    items_[path] = std::move(item);
    // A known path is already listed under its parent, and listing it again would make walks
    // report it twice.
    if (known || path == "/") return;
    std::string parent = parentOf(path);
    auto& siblings = children_[parent];
    siblings.insert(std::upper_bound(siblings.begin(), siblings.end(), path), path);
    // The recursion creates missing folders upwards until it meets a known one or the root: on an
    // empty disk, /a/b/c also adds /a/b, /a and the root.
    if (!items_.count(parent)) put(parent, {Kind::Folder, "", ""});
  }

  std::map<std::string, DiskItem> items_;
  std::map<std::string, std::vector<std::string>> children_;  ///< sorted
};

// Walks depth first with an explicit stack, giving each folder before its contents and siblings in
// sorted order. The root itself is not reported. Sharing the Disk lets a walk outlive the service
// that started it.
class SimFolderWalk : public platform::FolderWalk {
 public:
  SimFolderWalk(DesktopPtr d, std::shared_ptr<const Disk> disk, const std::string& root, std::string shown)
      : d_(std::move(d)), disk_(std::move(disk)), root_(root), shown_(std::move(shown)) {
    push(root);
  }

  std::optional<Step> next() override {
    // An unreadable folder takes two steps, first the item and then its error under the same path;
    // the second costs no time.
    if (pendingError_) {
      Step s = std::move(*pendingError_);
      pendingError_.reset();
      return s;
    }
    if (stack_.empty()) return std::nullopt;
    std::string path = stack_.back();
    stack_.pop_back();
    d_->advance(d_->scene().walkItemSeconds);
    const DiskItem* item = disk_->item(path);
    Step step{shownPath(path), false, std::nullopt};
    if (item && item->kind == Kind::Folder) {
      // A bundle is reported but not entered, so whatever lies inside it stays out of the walk.
      if (isBundleName(lastComponent(path)))
        step.bundle = true;
      else
        push(path);
    } else if (item && item->kind == Kind::Link) {
      // Links are judged by their own name and not followed, so a link back to a parent cannot
      // make the walk loop.
      step.bundle = isBundleName(lastComponent(path));
    } else if (item && item->kind == Kind::Unreadable) {
      pendingError_ = Step{shownPath(path), false, item->error};
    }
    return step;
  }

 private:
  void push(const std::string& folder) {
    auto kids = disk_->children(folder);
    // Pushing in reverse makes the first name come off the stack first. Names that begin with a
    // dot are left out along with everything below them.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (lastComponent(*it)[0] != '.') stack_.push_back(*it);
  }

  // Items are named under the root as the caller gave it.
  std::string shownPath(const std::string& path) const {
    // The root needs its own case because its one character is the slash itself: cutting it from
    // /y would leave y with no separator. Otherwise, a root /x shown as /link turns /x/y into
    // /link/y.
    if (root_ == "/") return shown_ == "/" ? path : shown_ + path;
    return shown_ + path.substr(root_.size());
  }

  DesktopPtr d_;
  std::shared_ptr<const Disk> disk_;
  std::string root_, shown_;
  std::vector<std::string> stack_;
  std::optional<Step> pendingError_;
};

class SimBundles : public platform::Bundles {
 public:
  explicit SimBundles(DesktopPtr d) : d_(std::move(d)), disk_(std::make_shared<Disk>(d_->scene())) {
    const auto& installed = d_->scene().installed;
    // emplace leaves an existing entry alone, so the first of two applications at one place wins.
    // The stored index relies on the installed list keeping its order.
    for (size_t i = 0; i < installed.size(); ++i) installedAt_.emplace(disk_->resolve(installed[i].path), i);
  }

  std::string resolvedPath(const std::string& location) override { return disk_->resolve(location); }

  std::optional<platform::Bundle> open(const std::string& path) override {
    std::string p = disk_->resolve(path);
    if (auto it = installedAt_.find(p); it != installedAt_.end())
      return bundleOf(d_->scene().installed[it->second]);
    // Running applications are tried only after the installed ones, and supply just a name, an
    // identifier and an executable. A folder that belongs to neither group does not open as a
    // bundle.
    for (const App& a : d_->apps()) {
      if (!a.bundlePath || disk_->resolve(*a.bundlePath) != p) continue;
      platform::Bundle b;
      if (a.name) b.info["CFBundleName"] = *a.name;
      if (a.bundleId) b.info["CFBundleIdentifier"] = *a.bundleId;
      b.executable = a.executablePath;
      return b;
    }
    return std::nullopt;
  }

  std::optional<std::string> executableNamed(const std::string& bundlePath,
                                             const std::string& name) override {
    // The path is only composed, not looked up, so a result does not mean that the file exists.
    return bundlePath + "/Contents/MacOS/" + name;
  }

  std::optional<std::string> bundleLocation(const platform::RunningApp& app) override {
    return app.bundlePath;
  }

  std::vector<std::string> defaultRoots() override {
    return {"/Applications", "/System/Applications", "/System/Library/CoreServices",
            standardized(d_->scene().home + "/Applications")};
  }

  // Links are followed first, so a link whose target is not on the disk counts as absent.
  bool exists(const std::string& path) override { return disk_->item(disk_->resolve(path)) != nullptr; }

  bool isDirectory(const std::string& path) override {
    const DiskItem* i = disk_->item(disk_->resolve(path));
    // An unreadable folder is still a directory, although walk returns null for it.
    return i && (i->kind == Kind::Folder || i->kind == Kind::Unreadable);
  }

  bool isExecutable(const std::string& path) override {
    const DiskItem* i = disk_->item(disk_->resolve(path));
    // Folders count as executable too, so a caller that wants a program must also check
    // isDirectory.
    return i && i->kind != Kind::File && i->kind != Kind::Link;
  }

  std::unique_ptr<platform::FolderWalk> walk(const std::string& root) override {
    std::string resolved = disk_->resolve(root);
    const DiskItem* i = disk_->item(resolved);
    if (!i || i->kind == Kind::Unreadable) return nullptr;
    // The walk searches the resolved folder but names its items under the root as asked for.
    return std::make_unique<SimFolderWalk>(d_, disk_, resolved, standardized(root));
  }

 private:
  static platform::Bundle bundleOf(const InstalledApp& a) {
    platform::Bundle b{a.info, a.localizedInfo, a.executable};
    // emplace adds these only where the key is absent, so the bundle's own info entries take
    // precedence.
    if (!a.name.empty()) b.info.emplace("CFBundleName", a.name);
    if (!a.bundleId.empty()) b.info.emplace("CFBundleIdentifier", a.bundleId);
    return b;
  }

  // Must stay declared before disk_, whose initialiser reads the scene through it; members are
  // initialised in order of declaration.
  DesktopPtr d_;
  std::shared_ptr<const Disk> disk_;
  std::map<std::string, size_t> installedAt_;  ///< resolved path to the first bundle there
};

}  // namespace

std::unique_ptr<platform::Bundles> makeBundles(DesktopPtr d) {
  return std::make_unique<SimBundles>(std::move(d));
}

}  // namespace tamsel::sim
