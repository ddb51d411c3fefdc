// The workspace service on a wlroots compositor: running applications are the owners of its windows.
#include "platform/linux/wayland/wlroots_workspace.h"

#include <unistd.h>

#include <algorithm>

#include "platform/linux/workspace/common_answers.h"
#include "platform/linux/workspace/procfs.h"
#include "platform/linux/x11/text.h"
#include "platform/linux/xdg/desktop_entries.h"

namespace tamsel::linuxdesk {
namespace {

using platform::Pid;
using platform::RunningApp;

class WlrootsWorkspace : public platform::Workspace {
 public:
  explicit WlrootsWorkspace(std::shared_ptr<SwayCompositor> c) : c_(std::move(c)) {}

  std::vector<RunningApp> runningApplications() override {
    std::vector<RunningApp> out;
    auto windows = c_->windows();
    if (!windows) return out;
    // In the order of the first window of each, by the compositor's number
    // (the order windows were made), as the X11 list keeps mapping order.
    std::vector<const CompositorWindow*> byAge;
    for (const auto& w : *windows) byAge.push_back(&w);
    std::stable_sort(byAge.begin(), byAge.end(), [](auto* a, auto* b) { return a->id < b->id; });
    const CompositorWindow* front = focusedWindow(*windows);
    for (const CompositorWindow* w : byAge) {
      if (w->pid <= 0) continue;
      if (std::any_of(out.begin(), out.end(), [&](const RunningApp& a) { return a.pid == w->pid; })) continue;
      out.push_back(describe(*w, front));
    }
    return out;
  }

  std::optional<Pid> frontmostApplication() override {
    auto windows = c_->windows();
    if (!windows) return std::nullopt;
    const CompositorWindow* f = focusedWindow(*windows);
    if (!f || f->pid <= 0) return std::nullopt;
    return f->pid;
  }

  std::optional<RunningApp> application(Pid pid) override {
    for (auto& a : runningApplications())
      if (a.pid == pid) return a;
    return std::nullopt;
  }

  bool activate(Pid pid) override {
    auto windows = c_->windows();
    if (!windows || pid <= 0) return false;
    for (const auto& w : *windows) {
      // Front to back: the application's frontmost window.
      if (w.pid == pid) return c_->focus(w.id);
    }
    return false;
  }

  platform::OwnBundle ownBundle() override { return ownBundleOfThisProcess(); }

  std::optional<std::string> fullPathForApplication(const std::string& name) override {

    return applicationEntryPath(name);

  }

 private:
  static RunningApp describe(const CompositorWindow& w, const CompositorWindow* front) {
    RunningApp r;
    r.pid = w.pid;
    if (!w.appId.empty()) r.name = validUtf8(w.appId);
    if (!r.name) {
      if (auto comm = commandName(w.pid)) r.name = validUtf8(*comm);
    }
    if (auto exe = executablePath(w.pid)) {
      r.executablePath = validUtf8(*exe);
      r.bundlePath = r.executablePath;
      r.bundleId = validUtf8(baseName(*exe));
    }
    // The compositor lists toplevel windows only: each owner is a regular application.
    r.policy = platform::ActivationPolicy::Regular;
    r.active = front && front->pid == w.pid;
    r.terminated = !processRunning(w.pid);
    return r;
  }

  std::shared_ptr<SwayCompositor> c_;
};

}  // namespace

std::unique_ptr<platform::Workspace> makeWlrootsWorkspace(std::shared_ptr<SwayCompositor> compositor) {
  return std::make_unique<WlrootsWorkspace>(std::move(compositor));
}

}  // namespace tamsel::linuxdesk
