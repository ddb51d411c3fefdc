// The platform on a Wayland session: one adapter per compositor family behind the same seam.
#include "platform/linux/wayland/wayland_platform.h"

#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/input/accessible_typing.h"
#include "platform/linux/wayland/merged_workspace.h"
#include "platform/linux/wayland/sway_compositor.h"
#include "platform/linux/wayland/sway_ipc.h"
#include "platform/linux/wayland/unknown_compositor.h"
#include "platform/linux/wayland/wlroots_input.h"
#include "platform/linux/wayland/wlroots_window_server.h"
#include "platform/linux/wayland/wlroots_workspace.h"

namespace tamsel::linuxdesk {
namespace {

void addWlroots(platform::Platform& p) {
  auto sway = std::make_shared<SwayCompositor>(swaySocketPath());
  p.workspace = makeWlrootsWorkspace(sway);
  p.windowServer = makeWlrootsWindowServer(sway);
  p.input = makeWlrootsInput(sway, accessibleTyping(*p.accessibility));
  // Toolkits report frames from their window's corner; the compositor knows where that is.
  setEveryFrameWindowRelative(true);
  setWindowOriginHook([sway](platform::Pid pid, const std::string& title, int width, int height)
                          -> std::optional<platform::Point> {
    auto windows = sway->windows();
    if (!windows) return std::nullopt;
    const CompositorWindow* w = windowFor(*windows, pid, title, width, height);
    if (!w || !w->content) return std::nullopt;
    return w->content->origin;
  });
  // The compositor's number and title name the window, as the windows list does.
  setWindowIdentityHook([sway](platform::Pid pid, const platform::Rect& frame, const std::string& name)
                            -> std::optional<X11WindowIdentity> {
    auto windows = sway->windows();
    if (!windows) return std::nullopt;
    const CompositorWindow* w = windowFor(*windows, pid, name, frame.size.width, frame.size.height);
    if (!w) return std::nullopt;
    return X11WindowIdentity{static_cast<unsigned long>(w->id), w->title};
  });
  setRaiseWindowHook([sway](platform::Pid pid, const std::string& title, const platform::Rect& frame) {
    auto windows = sway->windows();
    if (!windows) return platform::AXStatus::CannotComplete;
    const CompositorWindow* w = windowFor(*windows, pid, title, frame.size.width, frame.size.height);
    if (!w) return platform::AXStatus::NoValue;
    return sway->focus(w->id) ? platform::AXStatus::Success : platform::AXStatus::CannotComplete;
  });
}

}  // namespace

void addWaylandServices(platform::Platform& p, SessionKind kind) {
  if (kind == SessionKind::Wlroots) {
    addWlroots(p);
    return;
  }
  // GNOME's compositor and others: no client learns where windows are, and
  // no route sends input to one window alone; the accessibility routes stay.
  // XWayland's applications keep the X11 paths, which refuse native windows
  // (they have no X window, nor the X focus).
  if (xDisplayNamed()) {
    p.workspace = mergeWorkspaces(std::move(p.workspace), makeUnknownCompositorWorkspace());
    return;
  }
  p.workspace = makeUnknownCompositorWorkspace();
  p.windowServer = makeUnknownCompositorWindowServer();
  p.input = makeUnknownCompositorInput(accessibleTyping(*p.accessibility));
  setEveryFrameWindowRelative(true);
  setWindowOriginHook([](platform::Pid, const std::string&, int, int) -> std::optional<platform::Point> {
    return std::nullopt;
  });
  setWindowIdentityHook([](platform::Pid, const platform::Rect&, const std::string&)
                            -> std::optional<X11WindowIdentity> { return std::nullopt; });
  setRaiseWindowHook([](platform::Pid, const std::string&, const platform::Rect&) {
    return platform::AXStatus::CannotComplete;
  });
}

}  // namespace tamsel::linuxdesk
