// The few wlroots protocol interfaces the helper speaks: screen copy, virtual keyboard and pointer.
#pragma once

#include <wayland-client.h>

namespace tamsel::linuxdesk::wlr {

// Interface descriptions for libwayland's marshalling, written from the
// protocols' published request and event lists (names, versions, argument
// signatures); only the versions used here.
extern const wl_interface screencopyManager;  // zwlr_screencopy_manager_v1, version 1
extern const wl_interface screencopyFrame;    // zwlr_screencopy_frame_v1, version 1
extern const wl_interface virtualKeyboardManager;  // zwp_virtual_keyboard_manager_v1
extern const wl_interface virtualKeyboard;         // zwp_virtual_keyboard_v1
extern const wl_interface virtualPointerManager;   // zwlr_virtual_pointer_manager_v1, version 1
extern const wl_interface virtualPointer;          // zwlr_virtual_pointer_v1, version 1

// Request opcodes.
namespace screencopy_manager {
constexpr uint32_t captureOutputRegion = 1, destroy = 2;
}
namespace screencopy_frame {
constexpr uint32_t copy = 0, destroy = 1;
/// Events, in order: buffer(format, width, height, stride), flags(flags),
/// ready(tv_sec_hi, tv_sec_lo, tv_nsec), failed().
struct Listener {
  void (*buffer)(void*, wl_proxy*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride);
  void (*flags)(void*, wl_proxy*, uint32_t flags);
  void (*ready)(void*, wl_proxy*, uint32_t, uint32_t, uint32_t);
  void (*failed)(void*, wl_proxy*);
};
constexpr uint32_t kYInvert = 1;
}  // namespace screencopy_frame
namespace virtual_keyboard_manager {
constexpr uint32_t create = 0;
}
namespace virtual_keyboard {
constexpr uint32_t keymap = 0, key = 1, modifiers = 2, destroy = 3;
constexpr uint32_t kKeymapXkbV1 = 1;
}
namespace virtual_pointer_manager {
constexpr uint32_t create = 0, destroy = 1;
}
namespace virtual_pointer {
constexpr uint32_t motionAbsolute = 1, button = 2, axis = 3, frame = 4, axisSource = 5, axisDiscrete = 7,
                   destroy = 8;
}

}  // namespace tamsel::linuxdesk::wlr
