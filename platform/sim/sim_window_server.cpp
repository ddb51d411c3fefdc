// The simulated window server: the window list and captures drawn from
// the desktop's windows.

#include <chrono>
#include <thread>

#include "platform/sim/services.h"
#include "platform/sim/window_picture.h"

namespace tamsel::sim {
namespace {

using platform::WindowInfo;

// Answers are worked out from the shared desktop at each call, so they follow changes made through
// other services. The text renderer is kept as a member and reused for each window drawn.
class SimWindowServer : public platform::WindowServer {
 public:
  explicit SimWindowServer(DesktopPtr d) : d_(std::move(d)) {}

  std::optional<std::vector<WindowInfo>> windowList(bool excludeDesktopElements) override {
    const Scene& s = d_->scene();
    if (s.windowListUnavailable) return std::nullopt;
    std::vector<WindowInfo> out;
    auto addExtra = [&](const ExtraWindow& w) {
      // Only a known negative layer marks a desktop element: with the flag set, layer -1 is
      // dropped, while layer 0 or a missing layer stays.
      if (excludeDesktopElements && w.info.layer && *w.info.layer < 0) return;
      out.push_back(w.info);
    };
    // The push order is the front-to-back order of the result: the scene's front windows, then the
    // applications' windows, then the remaining extras.
    for (const ExtraWindow& w : s.frontWindows) addExtra(w);
    for (NodeId id : d_->windowOrder()) out.push_back(entryFor(id));
    for (const ExtraWindow& w : s.extraWindows) addExtra(w);
    return out;
  }

  platform::ShareableContent shareableContent() override {
    platform::ShareableContent c;
    const Scene& s = d_->scene();
    // Either an error in the scene or denied capture fails the whole call; the scene's own text is
    // preferred to the standard refusal.
    if (s.shareableError || !s.captureAllowed) {
      c.error = s.shareableError.value_or("the user declined screen recording for this application");
      return c;
    }
    c.ok = true;
    for (NodeId id : d_->windowOrder()) {
      const Node* n = d_->node(id);
      c.windows.push_back({static_cast<uint32_t>(*n->windowNumber), n->frame.value_or(Rect{})});
    }
    // An extra window needs both the shareable flag and a number, as the number becomes its id;
    // missing bounds turn into a default rectangle instead of dropping it.
    for (const auto* list : {&s.frontWindows, &s.extraWindows})
      for (const ExtraWindow& w : *list)
        if (w.shareable && w.info.number)
          c.windows.push_back({static_cast<uint32_t>(*w.info.number), w.info.bounds.value_or(Rect{})});
    return c;
  }

  double pointPixelScale(uint32_t) override { return d_->scene().scale; }

  platform::CaptureResult captureWindow(uint32_t windowId, int widthPx, int heightPx, bool) override {
    platform::CaptureResult r;
    const double hang = d_->scene().captureHangSeconds;
    // Tested before the scene's capture error, so a scene with both still waits first and then
    // reports the hang.
    if (hang > 0) {
      // Touches nothing after the wait: the caller may have given up on us.
      std::this_thread::sleep_for(std::chrono::duration<double>(hang));
      r.error = "the capture did not report back";
      return r;
    }
    if (const auto& err = d_->scene().captureError) {
      r.error = *err;
      return r;
    }
    // Checked before the window is looked up, so a size such as 0 by 100 gives this error even for
    // an unknown id.
    if (widthPx <= 0 || heightPx <= 0) {
      r.error = "the capture size is empty";
      return r;
    }
    // Application windows are searched first and win over an extra window with the same number.
    // Numbers are narrowed to 32 bits just as in shareableContent, so an id handed out there
    // matches here.
    for (NodeId id : d_->windowOrder())
      if (static_cast<uint32_t>(*d_->node(id)->windowNumber) == windowId) {
        r.ok = true;
        r.image = drawWindow(*d_, id, widthPx, heightPx, &text_);
        return r;
      }
    const Scene& s = d_->scene();
    for (const auto* list : {&s.frontWindows, &s.extraWindows})
      for (const ExtraWindow& w : *list)
        if (w.shareable && w.info.number && static_cast<uint32_t>(*w.info.number) == windowId) {
          r.ok = true;
          r.image = drawPlain(widthPx, heightPx);
          return r;
        }
    r.error = "the window is no longer available";
    return r;
  }

  // Asking for access gives the same answer as the preflight and changes nothing in the scene.
  // captureWindow does not consult this permission; shareableContent does.
  bool preflightCaptureAccess() override { return d_->scene().captureAllowed; }
  bool requestCaptureAccess() override { return d_->scene().captureAllowed; }

 private:
  WindowInfo entryFor(NodeId id) {
    const Node* n = d_->node(id);
    const App* a = d_->app(n->pid);
    WindowInfo w;
    w.number = n->windowNumber;
    // A title that is absent or not a string leaves the field missing, which callers can tell
    // apart from an empty title.
    if (auto it = n->attributes.find("AXTitle"); it != n->attributes.end() && it->second.asString())
      w.title = *it->second.asString();
    w.ownerPid = n->pid;
    if (a) w.ownerName = a->name;
    w.layer = 0;
    w.alpha = 1.0;
    w.bounds = n->frame;
    auto min = n->attributes.find("AXMinimized");
    // Booleans count as 1 or 0 here, so AXMinimized true puts the window off screen. An absent or
    // non-numeric value counts as 0 and leaves it on screen.
    w.onScreen = !(min != n->attributes.end() && min->second.number().value_or(0) != 0);
    return w;
  }

  DesktopPtr d_;
  TextRenderer text_;
};

}  // namespace

std::unique_ptr<platform::WindowServer> makeWindowServer(DesktopPtr d) {
  return std::make_unique<SimWindowServer>(std::move(d));
}

}  // namespace tamsel::sim
