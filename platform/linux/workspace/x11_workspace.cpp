// The workspace service over X11: running applications are the owners of managed windows.
#include "platform/linux/workspace/x11_workspace.h"

#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/linux/workspace/common_answers.h"
#include "platform/linux/workspace/procfs.h"
#include "platform/linux/x11/text.h"
#include "platform/linux/x11/ewmh.h"
#include "platform/linux/xdg/desktop_entries.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tamsel::linuxdesk {
namespace {

using platform::ActivationPolicy;
using platform::Pid;
using platform::RunningApp;

struct AppWindows {
  Pid pid = 0;
  std::optional<std::string> className;
  bool regular = false;
  std::vector<XWindow> windows;  ///< front to back
};

class X11Workspace : public platform::Workspace {
 public:
  explicit X11Workspace(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {}

  std::vector<RunningApp> runningApplications() override {
    auto lock = x_->lock();
    auto front = frontPid();
    std::vector<RunningApp> out;
    for (const auto& a : applications()) out.push_back(describe(a, front));
    return out;
  }

  std::optional<Pid> frontmostApplication() override {
    auto lock = x_->lock();
    return frontPid();
  }

  std::optional<RunningApp> application(Pid pid) override {
    auto lock = x_->lock();
    for (const auto& a : applications())
      if (a.pid == pid) return describe(a, frontPid());
    return std::nullopt;
  }

  bool activate(Pid pid) override {
    auto lock = x_->lock();
    Display* d = x_->display();
    if (!d) return false;
    const AppWindows* app = nullptr;
    auto apps = applications();
    for (const auto& a : apps)
      if (a.pid == pid) app = &a;
    if (!app || app->windows.empty()) return false;
    XWindow target = app->windows.front();
    const EwmhAtoms& atoms = *atoms_.get(*x_);
    XWindow current = activeWindow(d, atoms).value_or(0);
    X11ErrorTrap trap(d);
    if (windowManagerAlive(d, atoms)) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = target;
      ev.xclient.message_type = atoms.activeWindow;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 2;  // a pager asks: managers do not treat it as focus stealing
      ev.xclient.data.l[1] = CurrentTime;
      ev.xclient.data.l[2] = static_cast<long>(current);
      XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
      XMapRaised(d, target);
      XSetInputFocus(d, target, RevertToParent, CurrentTime);
    }
    return !trap.failed();
  }

  platform::OwnBundle ownBundle() override { return ownBundleOfThisProcess(); }

  std::optional<std::string> fullPathForApplication(const std::string& name) override {
    return applicationEntryPath(name);
  }

 private:
  // Call with the lock held.
  std::optional<Pid> frontPid() {
    Display* d = x_->display();
    if (!d) return std::nullopt;
    const EwmhAtoms& atoms = *atoms_.get(*x_);
    auto w = activeWindow(d, atoms);
    if (!w) return std::nullopt;
    return windowPid(d, atoms, *w);
  }

  // Applications in the order their first window was mapped. Call with the lock held.
  std::vector<AppWindows> applications() {
    std::vector<AppWindows> apps;
    Display* d = x_->display();
    if (!d) return apps;
    const EwmhAtoms& atoms = *atoms_.get(*x_);
    auto stacked = clientsFrontToBack(d, atoms);
    std::map<XWindow, size_t> depth;
    for (size_t i = 0; i < stacked.size(); ++i) depth[stacked[i]] = i;
    auto mapped = cardinalProperty(d, DefaultRootWindow(d), atoms.clientList, XA_WINDOW);
    std::vector<XWindow> order = mapped ? std::vector<XWindow>(mapped->begin(), mapped->end()) : stacked;
    for (XWindow w : order) {
      auto info = describeWindow(d, atoms, w);
      if (!info || !info->pid) continue;
      auto it =
          std::find_if(apps.begin(), apps.end(), [&](const AppWindows& a) { return a.pid == *info->pid; });
      if (it == apps.end()) {
        apps.push_back({*info->pid, info->wmClassName, false, {}});
        it = apps.end() - 1;
      }
      if (!it->className) it->className = info->wmClassName;
      it->regular = it->regular || isDocumentKind(info->kind);
      it->windows.push_back(w);
    }
    for (auto& a : apps)
      std::sort(a.windows.begin(), a.windows.end(),
                [&](XWindow l, XWindow r) { return depth[l] < depth[r]; });
    return apps;
  }

  static RunningApp describe(const AppWindows& a, std::optional<Pid> front) {
    RunningApp r;
    r.pid = a.pid;
    r.name = a.className;
    if (!r.name) {
      if (auto comm = commandName(a.pid)) r.name = validUtf8(*comm);
    }
    // File names are bytes; a reply needs text, so odd bytes become U+FFFD.
    if (auto exe = executablePath(a.pid)) {
      r.executablePath = validUtf8(*exe);
      r.bundlePath = r.executablePath;
      r.bundleId = validUtf8(baseName(*exe));
    }
    r.policy = a.regular ? ActivationPolicy::Regular : ActivationPolicy::Accessory;
    r.active = front && *front == a.pid;
    r.terminated = !processRunning(a.pid);
    return r;
  }

  std::shared_ptr<X11Connection> x_;
  EwmhAtomCache atoms_;
};

}  // namespace

std::unique_ptr<platform::Workspace> makeX11Workspace(std::shared_ptr<X11Connection> x) {
  return std::make_unique<X11Workspace>(std::move(x));
}

}  // namespace tamsel::linuxdesk
