// The window-server service over X11: the window list, capture and its permission.
#include "platform/linux/x11/window_server.h"

#include <algorithm>

#include "platform/linux/workspace/procfs.h"
#include "platform/linux/x11/capture.h"
#include "platform/linux/x11/shared_image.h"
#include "platform/linux/x11/text.h"
#include "platform/linux/x11/window_list.h"
#include "platform/linux/x11/ewmh.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tamsel::linuxdesk {
namespace {

using platform::CaptureResult;
using platform::ShareableContent;
using platform::WindowInfo;

constexpr const char* kNoDisplay = "The X display cannot be opened.";

WindowInfo toInfo(const X11Window& w) {
  WindowInfo i;
  i.number = static_cast<int64_t>(w.id);
  i.title = w.title;
  i.ownerPid = w.pid;
  i.ownerName = w.wmClassName;
  if (!i.ownerName && w.pid) {
    if (auto comm = commandName(*w.pid)) i.ownerName = validUtf8(*comm);
  }
  i.layer = layerFor(w.kind);
  i.alpha = w.alpha;
  i.bounds = w.bounds;
  i.onScreen = w.viewable;
  return i;
}

class X11WindowServer : public platform::WindowServer {
 public:
  X11WindowServer(std::shared_ptr<X11Connection> x, const std::string& displayName)
      : x_(std::move(x)), query_(displayName), capture_(displayName) {}

  std::optional<std::vector<WindowInfo>> windowList(bool excludeDesktopElements) override {
    auto windows = query_.list(true);
    if (!windows) return std::nullopt;
    std::vector<WindowInfo> out;
    for (const auto& w : *windows) {
      if (excludeDesktopElements && w.kind == WindowKind::Desktop) continue;
      out.push_back(toInfo(w));
    }
    return out;
  }

  ShareableContent shareableContent() override {
    auto lock = capture_.lock();
    ShareableContent c;
    const EwmhAtoms* atoms = prepareCapture();
    if (!atoms) {
      c.error = kNoDisplay;
      return c;
    }
    auto windows = query_.list(false);
    for (const auto& w : windows.value_or(std::vector<X11Window>{}))
      c.windows.push_back({static_cast<uint32_t>(w.id), w.bounds});
    c.ok = windows && !capture_.lost();
    if (!c.ok) {
      c.error = kNoDisplay;
      c.windows.clear();
    }
    return c;
  }

  double pointPixelScale(uint32_t) override { return 1; }

  CaptureResult captureWindow(uint32_t windowId, int widthPx, int heightPx, bool) override {
    auto lock = capture_.lock();
    CaptureResult r;
    const EwmhAtoms* atoms = prepareCapture();
    if (!atoms) {
      r.error = kNoDisplay;
      return r;
    }
    Display* d = capture_.display();
    auto clients = clientsFrontToBack(d, *atoms);
    if (windowId == 0 || std::find(clients.begin(), clients.end(), windowId) == clients.end()) {
      r.error = "The window is not a window of the display.";
      return r;
    }
    auto w = describeWindow(d, *atoms, windowId);
    if (!w) {
      r.error = "The window is gone.";
      return r;
    }
    r = captureRegion(capture_, w->frame, w->bounds, &shared_);
    if (capture_.lost()) return {false, kNoDisplay, {}};
    if (r.ok) r.image = resizeImage(std::move(r.image), widthPx, heightPx);
    return r;
  }

  bool preflightCaptureAccess() override {
    auto lock = capture_.lock();
    Display* d = capture_.display();
    if (!d) return false;
    X11ErrorTrap trap(d);
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, 1, 1, AllPlanes, ZPixmap);
    bool ok = img && !trap.failed(false) && !capture_.lost();
    if (img) XDestroyImage(img);
    return ok;
  }

  bool requestCaptureAccess() override { return preflightCaptureAccess(); }

 private:
  // The capture connection's atoms, with window contents kept from the
  // first capture on. Call with its lock held.
  const EwmhAtoms* prepareCapture() {
    const EwmhAtoms* atoms = captureAtoms_.get(capture_);
    if (atoms && redirectedGeneration_ != capture_.generation()) {
      redirectedGeneration_ = capture_.generation();
      // Covered windows repaint into their new copies shortly after.
      if (keepWindowContents(capture_.display())) {
        XSync(capture_.display(), False);
        timespec pause{0, 200'000'000};
        nanosleep(&pause, nullptr);
      }
    }
    return atoms;
  }

  std::shared_ptr<X11Connection> x_;
  X11WindowQuery query_;  // the lists: pipelined, on a connection of its own
  X11Connection capture_;
  SharedPixels shared_;  // the capture connection's; goes before it
  EwmhAtomCache captureAtoms_;
  int redirectedGeneration_ = -1;
};

}  // namespace

std::unique_ptr<platform::WindowServer> makeX11WindowServer(std::shared_ptr<X11Connection> x,
                                                            const std::string& displayName) {
  return std::make_unique<X11WindowServer>(std::move(x), displayName);
}

}  // namespace tamsel::linuxdesk
