// The simulated workspace: running applications, the front one and
// activation.

#include "platform/sim/services.h"

namespace tamsel::sim {
namespace {

class SimWorkspace : public platform::Workspace {
 public:
  explicit SimWorkspace(DesktopPtr d) : d_(std::move(d)) {}

  std::vector<platform::RunningApp> runningApplications() override {
    std::vector<platform::RunningApp> out;
    // A terminated application that is still listed is included; its description carries the
    // terminated flag.
    for (const App& a : d_->apps())
      if (a.listed) out.push_back(describe(a));
    return out;
  }

  std::optional<Pid> frontmostApplication() override { return d_->front(); }

  std::optional<platform::RunningApp> application(Pid pid) override {
    App* a = d_->app(pid);
    // An unlisted application is reported as unknown, matching runningApplications. activate does
    // not test this flag, so it can still bring such an application to the front.
    if (!a || !a->listed) return std::nullopt;
    return describe(*a);
  }

  bool activate(Pid pid) override {
    App* a = d_->app(pid);
    bool ok = a && !a->terminated && a->policy != platform::ActivationPolicy::Prohibited;
    InputRecord r;
    r.kind = InputRecord::Kind::Activate;
    r.time = d_->now();
    r.pid = pid;
    if (ok) r.effect = a->name.value_or("");
    // Failed attempts are logged too, with the requested pid but without an effect being set. The
    // record is written before the front application changes.
    d_->log(std::move(r));
    if (ok) d_->setFront(pid);
    return ok;
  }

  platform::OwnBundle ownBundle() override { return d_->scene().ownBundle; }

  std::optional<std::string> fullPathForApplication(const std::string& name) override {
    // Installed applications take precedence over running ones. Names must match exactly, and a
    // running application without a bundle path is passed over so that a later one of the same
    // name can answer.
    for (const InstalledApp& i : d_->scene().installed)
      if (i.name == name) return i.path;
    for (const App& a : d_->apps())
      if (a.name == name && a.bundlePath) return a.bundlePath;
    return std::nullopt;
  }

 private:
  platform::RunningApp describe(const App& a) const {
    platform::RunningApp r;
    r.pid = a.pid;
    r.name = a.name;
    r.bundleId = a.bundleId;
    r.bundlePath = a.bundlePath;
    r.executablePath = a.executablePath;
    r.policy = a.policy;
    // Compared at the time of the call, so the description is a snapshot; with no front
    // application no one is active.
    r.active = d_->front() == a.pid;
    r.terminated = a.terminated;
    return r;
  }

  DesktopPtr d_;
};

}  // namespace

std::unique_ptr<platform::Workspace> makeWorkspace(DesktopPtr d) {
  return std::make_unique<SimWorkspace>(std::move(d));
}

}  // namespace tamsel::sim
