// Running applications of XWayland and of the accessibility bus together, X11 first.
#include "platform/linux/wayland/merged_workspace.h"

#include <algorithm>

namespace tamsel::linuxdesk {
namespace {

using platform::Pid;
using platform::RunningApp;

// Presents two workspaces as one, with the pid deciding whether two entries are the same
// application. The list starts with the first workspace's entries and gains those of the second
// whose pid is not there yet; a single look-up asks them in the same order. The remaining calls go
// straight to the first, so both pointers must be set: nothing here checks them for null.
class MergedWorkspace : public platform::Workspace {
 public:
  MergedWorkspace(std::unique_ptr<platform::Workspace> x11, std::unique_ptr<platform::Workspace> others)
      : x11_(std::move(x11)), others_(std::move(others)) {}

  std::vector<RunningApp> runningApplications() override {
    auto apps = x11_->runningApplications();
    for (auto& a : others_->runningApplications()) {
      // Searches the list as it grows, so a pid that the second workspace reports twice is still
      // added once.
      if (std::none_of(apps.begin(), apps.end(), [&](const RunningApp& k) { return k.pid == a.pid; }))
        apps.push_back(std::move(a));
    }
    return apps;
  }
  std::optional<Pid> frontmostApplication() override { return x11_->frontmostApplication(); }
  std::optional<RunningApp> application(Pid pid) override {
    // The first workspace's entry wins here as in the list, so both describe a shared pid alike.
    if (auto a = x11_->application(pid)) return a;
    return others_->application(pid);
  }
  bool activate(Pid pid) override { return x11_->activate(pid); }
  platform::OwnBundle ownBundle() override { return x11_->ownBundle(); }
  std::optional<std::string> fullPathForApplication(const std::string& name) override {
    return x11_->fullPathForApplication(name);
  }

 private:
  std::unique_ptr<platform::Workspace> x11_, others_;
};

}  // namespace

std::unique_ptr<platform::Workspace> mergeWorkspaces(std::unique_ptr<platform::Workspace> x11,
                                                     std::unique_ptr<platform::Workspace> others) {
  return std::make_unique<MergedWorkspace>(std::move(x11), std::move(others));
}

}  // namespace tamsel::linuxdesk
