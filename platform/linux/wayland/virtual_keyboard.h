// Keys through the compositor's virtual keyboard, with a US keymap of the helper's own.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/linux/wayland/wayland_client.h"

namespace tamsel::linuxdesk {

/// A key of the keymap: its evdev code and whether it needs Shift.
struct KeymapKey {
  uint32_t evdev = 0;
  bool shift = false;
};

/// Key presses as a keyboard of the seat. The compositor hands them to the
/// surface that holds the keyboard focus: callers check whose it is first.
class VirtualKeyboard {
 public:
  explicit VirtualKeyboard(WaylandClient& client) : client_(client) {}
  ~VirtualKeyboard();
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  /// The key that types this keysym on the keymap, if it has one.
  std::optional<KeymapKey> keyFor(xkb_keysym_t sym);
  /// Presses the modifiers (keysyms), then each key with its own Shift, and
  /// releases them all; false when nothing could be sent.
  bool press(const std::vector<xkb_keysym_t>& modifiers, const std::vector<KeymapKey>& keys);

 private:
  bool ready();
  void send(uint32_t evdev, bool down);

  WaylandClient& client_;
  wl_display* boundTo_ = nullptr;  ///< the connection the keyboard was made on
  wl_proxy* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::map<xkb_keysym_t, KeymapKey> keys_;
};

}  // namespace tamsel::linuxdesk
