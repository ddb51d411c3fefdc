// Menu shortcuts: AT-SPI key binding texts (GTK's and Qt's) in the core's key terms.
#include "platform/linux/atspi/key_bindings.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "platform/linux/input/x11_keymap.h"

namespace tamsel::linuxdesk {
namespace {

constexpr int kShift = 1, kOption = 2, kNoCommand = 8, kUnnamed = 16;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The accelerator part: GTK lists mnemonic, menu path and accelerator.
std::string acceleratorOf(const std::string& binding) {
  auto parts = split(binding, ';');
  if (parts.size() == 3) return parts[2];
  std::string chosen;
  for (const auto& p : parts) {
    if (!p.empty()) chosen = p;
  }
  return chosen;
}

// Adds one modifier name's bits; false when it is not a modifier at all.
bool addModifier(const std::string& name, bool* control, int* bits) {
  const std::string m = lower(name);
  if (m == "control" || m == "ctrl" || m == "primary") {
    *control = true;
  } else if (m == "shift") {
    *bits |= kShift;
  } else if (m == "alt" || m == "mod1" || m == "option") {
    *bits |= kOption;
  } else if (m == "super" || m == "meta" || m == "hyper" || m == "mod4" || m == "win") {
    *bits |= kUnnamed;
  } else {
    return false;
  }
  return true;
}

// Qt's key names where they differ from X keysym names.
unsigned long keysymOfName(const std::string& name) {
  static const std::map<std::string, std::string> kQtNames = {
      {"del", "Delete"},          {"esc", "Escape"}, {"pgup", "Prior"},   {"pgdown", "Next"},
      {"backspace", "BackSpace"}, {"ins", "Insert"}, {"space", "space"},  {"return", "Return"},
      {"enter", "Return"},        {"tab", "Tab"},    {"pageup", "Prior"}, {"pagedown", "Next"},
  };
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    return std::isalpha(c) ? static_cast<unsigned long>(std::tolower(c)) : c;
  }
  KeySym k = XStringToKeysym(name.c_str());
  if (k != NoSymbol) return k;
  if (auto it = kQtNames.find(lower(name)); it != kQtNames.end()) return XStringToKeysym(it->second.c_str());
  // "f5" as well as "F5".
  std::string capital = lower(name);
  capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
  return XStringToKeysym(capital.c_str());
}

std::optional<uint16_t> virtualKeyOf(unsigned long keysym) {
  for (uint16_t code = 0; code < 128; ++code) {
    if (keysymForKeyCode(code) == keysym) return code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<MenuKeyBinding> menuKeyBinding(const std::string& binding, const std::string& itemName) {
  std::string accel = acceleratorOf(binding);
  if (accel.empty()) return std::nullopt;
  bool control = false;
  int bits = 0;
  std::string key;
  if (accel[0] == '<') {
    size_t at = 0;
    while (at < accel.size() && accel[at] == '<') {
      size_t close = accel.find('>', at);
      if (close == std::string::npos) return std::nullopt;
      addModifier(accel.substr(at + 1, close - at - 1), &control, &bits);
      at = close + 1;
    }
    key = accel.substr(at);
  } else {
    // Qt: modifiers joined by '+', the key last ("Ctrl++" is Control and plus).
    auto parts = split(accel, '+');
    if (parts.size() > 2 && parts.back().empty() && parts[parts.size() - 2].empty()) {
      parts.pop_back();
      parts.back().push_back('+');
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      if (!addModifier(parts[i], &control, &bits)) return std::nullopt;
    }
    key = parts.back();
    const bool mnemonic = bits == kOption && !control && key.size() == 1 &&
                          std::isalnum(static_cast<unsigned char>(key[0])) &&
                          lower(itemName).find(lower(key)) != std::string::npos;
    if (mnemonic) return std::nullopt;
  }
  if (key.empty()) return std::nullopt;
  const unsigned long keysym = keysymOfName(key);
  if (keysym == NoSymbol) return std::nullopt;
  MenuKeyBinding out;
  out.modifiers = bits | (control ? 0 : kNoCommand);
  out.virtualKey = virtualKeyOf(keysym);
  if (keysym > 0x20 && keysym < 0x7f) {
    out.character = std::string(1, static_cast<char>(std::toupper(static_cast<int>(keysym))));
  } else if (keysym >= 0xa0 && keysym < 0x100) {
    // Latin-1 keysyms are their code points.
    char32_t cp = static_cast<char32_t>(keysym);
    out.character = std::string{static_cast<char>(0xc0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3f))};
  }
  return out;
}

}  // namespace tamsel::linuxdesk
