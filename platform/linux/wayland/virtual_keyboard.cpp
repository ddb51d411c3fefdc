// Keys through the compositor's virtual keyboard, with a US keymap of the helper's own.
#include "platform/linux/wayland/virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/linux/wayland/wlr_protocols.h"

namespace tamsel::linuxdesk {
namespace {

// The offset between xkb key codes and the kernel's (evdev) codes.
constexpr uint32_t kEvdevOffset = 8;
constexpr useconds_t kNewDeviceSettleMicros = 200000;

uint32_t nowMs() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

VirtualKeyboard::~VirtualKeyboard() {
  if (keyboard_ && boundTo_ == client_.display()) {
    wl_proxy_marshal_flags(keyboard_, wlr::virtual_keyboard::destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  }
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

bool VirtualKeyboard::ready() {
  if (!client_.ready() || !client_.keyboardManager() || !client_.seat()) return false;
  if (keyboard_ && boundTo_ == client_.display()) return true;
  // A new connection: the old keyboard went with the old one.
  keyboard_ = nullptr;
  if (!keymap_) {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_) return false;
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap_) return false;
    state_ = xkb_state_new(keymap_);
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap_); kc <= xkb_keymap_max_keycode(keymap_); ++kc) {
      for (xkb_level_index_t level = 0; level < 2; ++level) {
        const xkb_keysym_t* syms = nullptr;
        int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, level, &syms);
        // The first key and the lowest level that type a keysym win.
        for (int i = 0; i < n; ++i) keys_.try_emplace(syms[i], KeymapKey{kc - kEvdevOffset, level == 1});
      }
    }
  }
  char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text) return false;
  const size_t size = std::strlen(text) + 1;
  int fd = memfd_create("tamsel-keymap", MFD_CLOEXEC);
  bool ok = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
  free(text);
  if (!ok) {
    if (fd >= 0) close(fd);
    return false;
  }
  keyboard_ = wl_proxy_marshal_flags(client_.keyboardManager(), wlr::virtual_keyboard_manager::create,
                                     &wlr::virtualKeyboard, 1, 0, client_.seat(), nullptr);
  wl_proxy_marshal_flags(keyboard_, wlr::virtual_keyboard::keymap, nullptr, 1, 0, wlr::virtual_keyboard::kKeymapXkbV1,
                         fd, static_cast<uint32_t>(size));
  close(fd);
  boundTo_ = client_.display();
  if (!client_.roundtrip()) return false;
  // A seat without a keyboard gains one now; clients bind theirs only once
  // they hear of it, and keys sent before that are lost to them.
  usleep(kNewDeviceSettleMicros);
  return client_.roundtrip();
}

std::optional<KeymapKey> VirtualKeyboard::keyFor(xkb_keysym_t sym) {
  if (!ready()) return std::nullopt;
  auto it = keys_.find(sym);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

void VirtualKeyboard::send(uint32_t evdev, bool down) {
  wl_proxy_marshal_flags(keyboard_, wlr::virtual_keyboard::key, nullptr, 1, 0, nowMs(), evdev, down ? 1u : 0u);
  // The compositor takes the modifier state from the client, not from the keys.
  xkb_state_update_key(state_, evdev + kEvdevOffset, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  wl_proxy_marshal_flags(keyboard_, wlr::virtual_keyboard::modifiers, nullptr, 1, 0,
                         xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                         xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                         xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                         xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
}

bool VirtualKeyboard::press(const std::vector<xkb_keysym_t>& modifiers, const std::vector<KeymapKey>& keys) {
  if (!ready()) return false;
  std::vector<uint32_t> held;
  for (xkb_keysym_t m : modifiers) {
    auto k = keys_.find(m);
    if (k == keys_.end()) continue;
    send(k->second.evdev, true);
    held.push_back(k->second.evdev);
  }
  const uint32_t shift = keys_.count(XKB_KEY_Shift_L) ? keys_[XKB_KEY_Shift_L].evdev : 0;
  for (const KeymapKey& k : keys) {
    const bool addShift = k.shift && shift && std::find(held.begin(), held.end(), shift) == held.end();
    if (addShift) send(shift, true);
    send(k.evdev, true);
    send(k.evdev, false);
    if (addShift) send(shift, false);
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it) send(*it, false);
  return client_.roundtrip();
}

}  // namespace tamsel::linuxdesk
