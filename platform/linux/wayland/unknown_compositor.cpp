// Services for a Wayland compositor without an adapter: what the accessibility tree tells, no window system.
#include "platform/linux/wayland/unknown_compositor.h"

#include <unistd.h>

#include <algorithm>

#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/dbus/atspi_names.h"
#include "platform/linux/dbus/call.h"
#include "platform/linux/dbus/replies.h"
#include "platform/linux/workspace/common_answers.h"
#include "platform/linux/workspace/procfs.h"
#include "platform/linux/x11/text.h"
#include "platform/linux/xdg/desktop_entries.h"

namespace tamsel::linuxdesk {
namespace {

using platform::Pid;

// Provides a workspace, a window server and an input service that work without any window system.
// Applications come from the accessibility bus and are described from process data; window and
// capture queries answer with nothing or an error. Input has one working path: text carried by a
// key-down goes to the supplied inserter, and the key-up is answered from what that key-down
// achieved.
constexpr int kRegistryTimeoutMs = 1000;

// The processes of the applications on the accessibility bus, in the registry's order.
std::vector<Pid> accessiblePids() {
  std::vector<Pid> out;
  auto& bus = AtspiBus::instance();
  if (!bus.ensureConnected()) return out;
  auto kids = replyObjectRefs(bus.call(Call(kRegistryBus, kRootPath, kIfaceAccessible, "GetChildren"), kRegistryTimeoutMs));
  if (!kids) return out;
  for (const auto& k : *kids) {
    if (k.isNull()) continue;
    auto pid = bus.unixProcessId(k.bus, kRegistryTimeoutMs);
    // Skips entries whose process cannot be told, and the helper itself.
    if (!pid || *pid <= 0 || *pid == getpid()) continue;
    // Several bus entries may belong to one process; it is listed once, at its first place.
    if (std::find(out.begin(), out.end(), *pid) == out.end()) out.push_back(*pid);
  }
  return out;
}

class AccessibleWorkspace : public platform::Workspace {
 public:
  // Builds the list afresh on each call. A process whose name or executable cannot be read is
  // still listed, with those fields left at their defaults.
  std::vector<platform::RunningApp> runningApplications() override {
    std::vector<platform::RunningApp> out;
    for (Pid pid : accessiblePids()) {
      platform::RunningApp r;
      r.pid = pid;
      if (auto comm = commandName(pid)) r.name = validUtf8(*comm);
      if (auto exe = executablePath(pid)) {
        r.executablePath = validUtf8(*exe);
        // There is no bundle here, so the executable's path serves as the bundle path and its base
        // name as the id.
        r.bundlePath = r.executablePath;
        r.bundleId = validUtf8(baseName(*exe));
      }
      // The process may have ended since the bus named it.
      r.terminated = !processRunning(pid);
      out.push_back(std::move(r));
    }
    return out;
  }
  std::optional<Pid> frontmostApplication() override { return std::nullopt; }
  // Searches the same bus-derived list, so a running process that is not on the bus is not found.
  std::optional<platform::RunningApp> application(Pid pid) override {
    for (auto& a : runningApplications())
      if (a.pid == pid) return a;
    return std::nullopt;
  }
  bool activate(Pid) override { return false; }
  platform::OwnBundle ownBundle() override { return ownBundleOfThisProcess(); }
  std::optional<std::string> fullPathForApplication(const std::string& name) override {
    return applicationEntryPath(name);
  }
};

class NoWindowServer : public platform::WindowServer {
 public:
  // No value, rather than an empty list, which would claim that there are no windows.
  std::optional<std::vector<platform::WindowInfo>> windowList(bool) override { return std::nullopt; }
  platform::ShareableContent shareableContent() override {
    platform::ShareableContent s;
    s.error = "This Wayland compositor lets no client capture windows.";
    return s;
  }
  double pointPixelScale(uint32_t) override { return 1.0; }
  platform::CaptureResult captureWindow(uint32_t, int, int, bool) override {
    platform::CaptureResult r;
    r.error = "This Wayland compositor lets no client capture windows.";
    return r;
  }
  bool preflightCaptureAccess() override { return false; }
  bool requestCaptureAccess() override { return false; }
};

// Pairs each key-up with the key-down before it through inserted_, because an insertion has no
// release of its own to send.
class InsertionOnlyInput : public platform::InputEvents {
 public:
  explicit InsertionOnlyInput(TextInserter insert) : insert_(std::move(insert)) {}
  platform::KeyPost postKeyboardEvent(Pid pid, const platform::KeyEvent& event) override {
    // After text was inserted into process 42, a key-up for 42 is Posted and one for 43 gets
    // NoRoute.
    if (!event.down) return inserted_ == pid ? platform::KeyPost::Posted : platform::KeyPost::NoRoute;
    // Cleared before the attempt, so a key-down that inserts nothing leaves its key-up without a
    // route.
    inserted_ = 0;
    // Text with a line break or tab anywhere in it is not inserted: "a\tb" gets NoRoute as a
    // whole.
    if (!event.unicode.empty() && insert_ && event.unicode.find_first_of(u"\r\n\t") == std::u16string::npos) {
      switch (insert_(pid, event.unicode)) {
        case Insertion::Inserted:
          inserted_ = pid;
          return platform::KeyPost::Posted;
        // Failed keeps this outcome distinct from a refusal, which falls through to NoRoute.
        case Insertion::Uncertain: return platform::KeyPost::Failed;
        case Insertion::Refused: break;
      }
    }
    return platform::KeyPost::NoRoute;
  }
  bool postMouseEvent(const platform::MouseEvent&) override { return false; }
  bool postScrollEvent(platform::Point, int32_t, Pid) override { return false; }
  std::optional<platform::Point> pointerLocation() override { return std::nullopt; }
  void warpPointer(platform::Point) override {}
  double secondsSinceLastInput() override { return 0; }

 private:
  TextInserter insert_;
  // The process that took the latest key-down's text, or 0 if that key-down was not inserted.
  Pid inserted_ = 0;
};

}  // namespace

std::unique_ptr<platform::Workspace> makeUnknownCompositorWorkspace() {
  return std::make_unique<AccessibleWorkspace>();
}
std::unique_ptr<platform::WindowServer> makeUnknownCompositorWindowServer() {
  return std::make_unique<NoWindowServer>();
}
std::unique_ptr<platform::InputEvents> makeUnknownCompositorInput(TextInserter insert) {
  return std::make_unique<InsertionOnlyInput>(std::move(insert));
}

}  // namespace tamsel::linuxdesk
