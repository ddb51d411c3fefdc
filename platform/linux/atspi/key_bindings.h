// Menu shortcuts: AT-SPI key binding texts (GTK's and Qt's) in the core's key terms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::linuxdesk {

/// A menu item's shortcut in the core's terms: the character it types (for
/// printable keys), the virtual key code of the core's key table (for keys
/// it knows), and the modifier mask (1 shift, 2 option, 8 no command key;
/// Control is the command key here; 16 for a modifier the core cannot name,
/// so that no combination of key names matches it).
struct MenuKeyBinding {
  std::optional<std::string> character;
  std::optional<uint16_t> virtualKey;
  int modifiers = 0;
};

/// The shortcut of an AT-SPI action key binding as GTK writes it
/// ("s;<Alt>f:s;<Primary>s": mnemonic, path, accelerator) or Qt does
/// ("Ctrl+Shift+S"); none when it names no accelerator. Qt gives an item
/// without a shortcut its mnemonic ("Alt+A" on "Save As..."): Alt with a
/// letter of `itemName` counts as that, not as a shortcut.
std::optional<MenuKeyBinding> menuKeyBinding(const std::string& binding, const std::string& itemName = "");

}  // namespace tamsel::linuxdesk
