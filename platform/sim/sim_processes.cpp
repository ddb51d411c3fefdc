// The simulated processes: the starting process, code identities and
// start arguments from the scene.

#include <unistd.h>

#include "platform/sim/services.h"
#include "platform/sim/start_arguments.h"

namespace tamsel::sim {
namespace {

class SimProcesses : public platform::Processes {
 public:
  explicit SimProcesses(DesktopPtr d) : d_(std::move(d)) {}

  // A pid given by the scene wins; otherwise the real one of this process is used, so a scene need
  // not know it in advance.
  Pid ownPid() override { return d_->scene().ownPid.value_or(static_cast<Pid>(getpid())); }
  Pid parentPid() override { return d_->scene().parent.pid.value_or(static_cast<Pid>(getppid())); }

  platform::CodeIdentity codeIdentity(Pid pid) override {
    const Scene& s = d_->scene();
    // The order decides: an identity listed for the pid overrides even the parent's and the
    // helper's own, and the parent is tested before the own pid. A terminated or unknown pid falls
    // through to the default identity.
    if (auto it = s.identities.find(pid); it != s.identities.end()) return it->second;
    if (pid == parentPid()) return s.parent.identity;
    if (pid == ownPid()) return {platform::CodeIdentity::State::Ok, s.ownBundle.identifier};
    if (App* a = d_->app(pid); a && !a->terminated) return {platform::CodeIdentity::State::Ok, a->bundleId};
    return {};
  }

  std::optional<std::vector<uint8_t>> startArgumentBytes(Pid pid) override {
    const ParentSpec& p = d_->scene().parent;
    // For the parent, the unreadable flag beats raw bytes, and raw bytes beat composing them from
    // path, arguments and environment.
    if (pid == parentPid()) {
      if (!p.argumentsReadable) return std::nullopt;
      if (p.rawArguments) return *p.rawArguments;
      return composeStartArguments(p.executablePath, p.argv, p.env);
    }
    // An application has no arguments in the scene, so its path doubles as the single argument and
    // its environment is empty.
    if (App* a = d_->app(pid); a && !a->terminated && a->executablePath)
      return composeStartArguments(*a->executablePath, {*a->executablePath}, {});
    return std::nullopt;
  }

  bool hasResponsibilityLookup() override {
    // A scene that fills the responsible map gets the lookup without also setting the flag.
    return d_->scene().hasResponsibilityLookup || !d_->scene().responsible.empty();
  }

  Pid responsiblePid(Pid pid) override {
    const auto& r = d_->scene().responsible;
    auto it = r.find(pid);
    // A pid without an entry is its own responsible process, so the caller gets the same pid back.
    return it != r.end() ? it->second : pid;
  }

  std::optional<std::string> executableFile(Pid pid) override {
    const ParentSpec& p = d_->scene().parent;
    if (pid == parentPid()) return p.executableFile.value_or(p.executablePath);
    if (App* a = d_->app(pid); a && !a->terminated) return a->executablePath;
    return std::nullopt;
  }

  std::vector<platform::PipeHolder> pipeHolders(uint64_t pipeId) override {
    const auto& holders = d_->scene().pipeHolders;
    auto it = holders.find(pipeId);
    return it != holders.end() ? it->second : std::vector<platform::PipeHolder>{};
  }

  platform::LoadedCode loadedCode(Pid pid) override {
    // Only the parent's loaded code comes from the scene; any other pid, even one that no
    // application has, gets the same fixed answer.
    if (pid == parentPid()) return d_->scene().parent.code;
    return {true, std::nullopt};
  }

  bool initialUserNamespace() override { return d_->scene().initialUserNamespace; }

 private:
  DesktopPtr d_;
};

}  // namespace

std::unique_ptr<platform::Processes> makeProcesses(DesktopPtr d) {
  return std::make_unique<SimProcesses>(std::move(d));
}

}  // namespace tamsel::sim
