// The window-server service on a wlroots compositor: its windows from sway's IPC, pictures by screen copy.
#include "platform/linux/wayland/wlroots_window_server.h"

#include <mutex>

#include "platform/linux/wayland/screencopy.h"
#include "platform/linux/wayland/wayland_client.h"
#include "platform/linux/workspace/procfs.h"
#include "platform/linux/x11/text.h"

namespace tamsel::linuxdesk {
namespace {

// Answers window queries from the compositor's current list and takes pictures by copying the
// screen area a window occupies. Each query fetches the list anew, so a capture uses the window's
// position at that moment rather than the one listed earlier. Window ids tie the calls together: a
// number from the shareable content is looked up again when its capture is requested. Captures run
// on a separate Wayland connection guarded by its own mutex.
class WlrootsWindowServer : public platform::WindowServer {
 public:
  explicit WlrootsWindowServer(std::shared_ptr<SwayCompositor> c) : c_(std::move(c)) {}

  // The flag is ignored: windows that are not visible are listed too, with onScreen false. No
  // answer from the compositor gives nullopt, which differs from an empty list.
  std::optional<std::vector<platform::WindowInfo>> windowList(bool) override {
    auto windows = c_->windows();
    if (!windows) return std::nullopt;
    std::vector<platform::WindowInfo> out;
    for (const auto& w : *windows) {
      platform::WindowInfo i;
      i.number = w.id;
      i.title = validUtf8(w.title);
      if (w.pid > 0) {
        // Without a positive pid both owner fields stay unset; the process's command name serves
        // only when the window has no app id.
        i.ownerPid = w.pid;
        if (!w.appId.empty()) i.ownerName = validUtf8(w.appId);
        else if (auto comm = commandName(w.pid)) i.ownerName = validUtf8(*comm);
      }
      // Toplevel views only: menus and pop-ups are no windows of the compositor's tree.
      i.layer = 0;
      i.alpha = 1.0;
      i.bounds = w.outer;
      i.onScreen = w.visible;
      out.push_back(std::move(i));
    }
    return out;
  }

  platform::ShareableContent shareableContent() override {
    platform::ShareableContent s;
    auto windows = c_->windows();
    if (!windows) {
      s.error = "The compositor does not answer.";
      return s;
    }
    s.ok = true;
    for (const auto& w : *windows) {
      // The same conditions captureWindow checks, so what is offered here can be captured as long
      // as the window stays visible. The id is narrowed to 32 bits, and captureWindow narrows it
      // alike before comparing.
      if (w.visible && w.outer) s.windows.push_back({static_cast<uint32_t>(w.id), *w.outer});
    }
    return s;
  }

  double pointPixelScale(uint32_t) override { return 1.0; }

  // The requested width and height are ignored; the window's outer area sets what is copied.
  platform::CaptureResult captureWindow(uint32_t windowId, int, int, bool showsCursor) override {
    auto windows = c_->windows();
    platform::CaptureResult r;
    if (!windows) {
      r.error = "The compositor does not answer.";
      return r;
    }
    for (const auto& w : *windows) {
      if (static_cast<uint32_t>(w.id) != windowId) continue;
      if (!w.visible || !w.outer) {
        r.error = "The window is not on screen.";
        return r;
      }
      // Locked only now, so that looking up the window does not wait for another capture.
      std::lock_guard<std::mutex> lock(captureMutex_);
      return captureScreenArea(capture_, *w.outer, showsCursor);
    }
    r.error = "No such window.";
    return r;
  }

  bool preflightCaptureAccess() override {
    std::lock_guard<std::mutex> lock(captureMutex_);
    return capture_.ready() && capture_.screencopy();
  }
  // There is no permission prompt to raise, so the request repeats the check.
  bool requestCaptureAccess() override { return preflightCaptureAccess(); }

 private:
  std::shared_ptr<SwayCompositor> c_;
  std::mutex captureMutex_;
  WaylandClient capture_;  ///< capture's own connection, used from its worker thread
};

}  // namespace

std::unique_ptr<platform::WindowServer> makeWlrootsWindowServer(std::shared_ptr<SwayCompositor> compositor) {
  return std::make_unique<WlrootsWindowServer>(std::move(compositor));
}

}  // namespace tamsel::linuxdesk
