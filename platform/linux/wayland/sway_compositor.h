// The wlroots compositor's view through sway's IPC: its windows, its outputs, focusing a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/wayland/compositor_windows.h"

namespace tamsel::linuxdesk {

/// Each call asks the compositor afresh (one IPC round trip): its state is
/// what decides where keys go, so it is never held.
class SwayCompositor {
 public:
  explicit SwayCompositor(std::string socketPath) : socket_(std::move(socketPath)) {}

  /// Front to back; nothing when the compositor does not answer.
  std::optional<std::vector<CompositorWindow>> windows() const;
  /// The union of the active outputs' areas: the space absolute pointer
  /// motion spans.
  std::optional<platform::Rect> layoutBounds() const;
  /// Gives the window the keyboard focus (showing its workspace); true when
  /// the compositor says it did.
  bool focus(int64_t windowId) const;

 private:
  std::string socket_;
};

}  // namespace tamsel::linuxdesk
