// The few wlroots protocol interfaces the helper speaks: screen copy, virtual keyboard and pointer.
#include "platform/linux/wayland/wlr_protocols.h"

namespace tamsel::linuxdesk::wlr {
namespace {

// Argument types: one entry per argument, the interface for objects, null otherwise.
const wl_interface* noTypes[8] = {};
// Shared by both capture requests: "nioiiii" reads all seven entries, "nio" only the first three.
// Entry 0 gives the interface of the new frame object and entry 2 that of the output; plain
// integers stay null.
const wl_interface* regionTypes[] = {&screencopyFrame, nullptr, &wl_output_interface, nullptr, nullptr, nullptr, nullptr};
const wl_interface* bufferTypes[] = {&wl_buffer_interface};
const wl_interface* keyboardCreateTypes[] = {&wl_seat_interface, &virtualKeyboard};
const wl_interface* pointerCreateTypes[] = {&wl_seat_interface, &virtualPointer};

// A message's position in its array is its opcode, so entries cannot be reordered or left out:
// captureOutputRegion = 1 picks the second one here only because capture_output holds 0.
const wl_message screencopyManagerRequests[] = {
    {"capture_output", "nio", regionTypes},
    {"capture_output_region", "nioiiii", regionTypes},
    {"destroy", "", noTypes},
};
const wl_message screencopyFrameRequests[] = {
    {"copy", "o", bufferTypes},
    {"destroy", "", noTypes},
};
// Events reach the Listener's function pointers by position, so both must keep the same order.
const wl_message screencopyFrameEvents[] = {
    {"buffer", "uuuu", noTypes},
    {"flags", "u", noTypes},
    {"ready", "uuu", noTypes},
    {"failed", "", noTypes},
};
const wl_message keyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", keyboardCreateTypes},
};
const wl_message keyboardRequests[] = {
    {"keymap", "uhu", noTypes},
    {"key", "uuu", noTypes},
    {"modifiers", "uuuu", noTypes},
    {"destroy", "", noTypes},
};
// The "?" allows a null seat; without it libwayland rejects a null object argument.
const wl_message pointerManagerRequests[] = {
    {"create_virtual_pointer", "?on", pointerCreateTypes},
    {"destroy", "", noTypes},
};
// libwayland reads the variadic arguments by these signatures, so callers must pass matching
// types: "uufi" is two unsigned integers, a wl_fixed_t and a signed integer.
const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},
    {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},
    {"axis", "uuf", noTypes},
    {"frame", "", noTypes},
    {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes},
    {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes},
};

}  // namespace

const wl_interface screencopyManager = {"zwlr_screencopy_manager_v1", 1, 3, screencopyManagerRequests, 0, nullptr};
// After the name come the version, the request count and the event count. The counts must equal
// the array lengths, here 2 and 4.
const wl_interface screencopyFrame = {"zwlr_screencopy_frame_v1", 1, 2, screencopyFrameRequests, 4,
                                      screencopyFrameEvents};
const wl_interface virtualKeyboardManager = {"zwp_virtual_keyboard_manager_v1", 1, 1, keyboardManagerRequests, 0,
                                             nullptr};
const wl_interface virtualKeyboard = {"zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, nullptr};
const wl_interface virtualPointerManager = {"zwlr_virtual_pointer_manager_v1", 1, 2, pointerManagerRequests, 0,
                                            nullptr};
const wl_interface virtualPointer = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};

}  // namespace tamsel::linuxdesk::wlr
