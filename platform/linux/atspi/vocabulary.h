// The one translation table: AT-SPI roles, states, actions and errors in the core's vocabulary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::linuxdesk {

/// AT-SPI interfaces an object implements, as bits.
enum Iface : uint32_t {
  kHasComponent = 1u << 0,
  kHasAction = 1u << 1,
  kHasText = 1u << 2,
  kHasEditableText = 1u << 3,
  kHasValue = 1u << 4,
  kHasSelection = 1u << 5,
  kHasCollection = 1u << 6,
  kHasDocument = 1u << 7,
  kHasHyperlink = 1u << 8,
  kHasImage = 1u << 9,
  kHasTable = 1u << 10,
};

/// The interface bit of an AT-SPI interface name (0 for others).
uint32_t ifaceBit(std::string_view name);

/// What the translation looks at: the object's own role, states and
/// interfaces, and the little context the core's shape needs.
struct NodeFacts {
  uint32_t role = 0;       ///< AtspiRole value
  uint64_t states = 0;     ///< AtspiStateType bits
  uint32_t interfaces = 0; ///< Iface bits
  bool barItem = false;    ///< the menu-bar title face of a menu directly in a menu bar
  bool comboHasEntry = false;
  /// A select whose options are chosen in place (CallPlan::optionChoice):
  /// a combo box as the web names it, its value the chosen option's name.
  bool optionsInPlace = false;
  /// A menu item directly in a menu bar (Qt's titles): a title as GTK's menus there are.
  bool itemInBar = false;
  /// A web page's block (a div) with words of its own: shown as a static text.
  bool textShown = false;
  /// Words another record of the page shows already (a run of a paragraph's
  /// text, a block repeating its link's name): no record of its own.
  bool textRun = false;
};

inline bool hasState(uint64_t states, int state) { return state >= 0 && state < 64 && ((states >> state) & 1u); }

/// The core's role and subrole of an object.
struct AxRole {
  std::string role;
  std::optional<std::string> subrole;
  bool operator==(const AxRole&) const = default;
};
AxRole translateRole(const NodeFacts& facts);

/// Roles presented as windows ("AXWindow").
bool isWindowRole(uint32_t role);
/// Menu items of every kind (plain, check, radio).
bool isMenuItemRole(uint32_t role);
/// Roles whose "AXValue" is a check state (1 / 0 / 2).
bool isCheckRole(uint32_t role);
/// Roles whose "AXValue" comes from the Value interface.
bool isRangeRole(uint32_t role);
/// Roles whose "AXValue" is their text content.
bool isTextRole(uint32_t role);
/// Roles that carry "AXSelected".
bool hasSelectedAttribute(const NodeFacts& facts);

/// "AXEnabled": ENABLED, or SENSITIVE from a toolkit that sets no ENABLED.
bool isEnabled(uint64_t states);
/// The check value: 1 checked (or, for tabs, selected), 2 indeterminate, 0 otherwise.
int checkValue(const NodeFacts& facts);

/// The core's action for one AT-SPI action name of an object with this role;
/// none when it has no counterpart.
std::optional<std::string> translateAction(const std::string& atspiName, uint32_t role);

/// The core's names for an object's actions: translated AT-SPI actions in
/// their order (each once), then those served by other interfaces.
std::vector<std::string> actionNamesFor(const NodeFacts& facts, const std::vector<std::string>& atspiNames);

/// The status of a failed call, from its D-Bus error name: an object or
/// application that is gone answers InvalidUIElement, a call that ran out of
/// time CannotComplete, an interface the object lacks `unsupported`.
int32_t statusForError(const std::string& dbusError, int32_t unsupported);

/// An object's text as it shows: browsers and LibreOffice stand each child
/// object inside a text for U+FFFC, and the children are read on their own.
/// None when nothing but such characters and white space is left.
std::optional<std::string> shownText(const std::string& atspiText);

/// A key binding as the toolkit writes it ("<Control><Shift>q", "<Primary>n")
/// split into its character and modifier mask in the core's encoding
/// (1 shift, 2 option, 4 control, 8 no command key).
struct MenuShortcut {
  std::string character;
  int modifiers = 0;
};
std::optional<MenuShortcut> parseKeyBinding(const std::string& binding);

}  // namespace tamsel::linuxdesk
