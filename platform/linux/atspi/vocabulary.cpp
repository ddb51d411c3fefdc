// The one place where AT-SPI's roles, states and actions become the core's
// vocabulary. docs/linux.md lists this table; keep the two in step.
#include "platform/linux/atspi/vocabulary.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>

namespace tamsel::linuxdesk {
namespace {

// Newer AT-SPI roles that this header may not name yet.
constexpr uint32_t kRoleSwitch = 130;

struct PlainRole {
  uint32_t role;
  const char* axRole;
  const char* subrole;  // may be null
};

// Roles whose translation needs nothing but the role.
constexpr std::array kPlainRoles{
    PlainRole{ATSPI_ROLE_CHECK_BOX, "AXCheckBox", nullptr},
    PlainRole{ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton", nullptr},
    PlainRole{ATSPI_ROLE_MENU_BAR, "AXMenuBar", nullptr},
    PlainRole{ATSPI_ROLE_POPUP_MENU, "AXMenu", nullptr},
    PlainRole{ATSPI_ROLE_MENU_ITEM, "AXMenuItem", nullptr},
    PlainRole{ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem", nullptr},
    PlainRole{ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem", nullptr},
    PlainRole{ATSPI_ROLE_TEAROFF_MENU_ITEM, "AXMenuItem", nullptr},
    PlainRole{ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup", nullptr},
    PlainRole{ATSPI_ROLE_PAGE_TAB, "AXRadioButton", "AXTabButton"},
    PlainRole{ATSPI_ROLE_SLIDER, "AXSlider", nullptr},
    PlainRole{ATSPI_ROLE_DIAL, "AXSlider", nullptr},
    PlainRole{ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor", nullptr},
    PlainRole{ATSPI_ROLE_SCROLL_PANE, "AXScrollArea", nullptr},
    PlainRole{ATSPI_ROLE_SCROLL_BAR, "AXScrollBar", nullptr},
    PlainRole{ATSPI_ROLE_TABLE, "AXTable", nullptr},
    PlainRole{ATSPI_ROLE_TREE_TABLE, "AXOutline", nullptr},
    PlainRole{ATSPI_ROLE_TREE, "AXOutline", nullptr},
    PlainRole{ATSPI_ROLE_TABLE_CELL, "AXCell", nullptr},
    PlainRole{ATSPI_ROLE_TABLE_ROW, "AXRow", nullptr},
    PlainRole{ATSPI_ROLE_TREE_ITEM, "AXRow", nullptr},
    PlainRole{ATSPI_ROLE_COLUMN_HEADER, "AXButton", nullptr},
    PlainRole{ATSPI_ROLE_TABLE_COLUMN_HEADER, "AXButton", nullptr},
    PlainRole{ATSPI_ROLE_ROW_HEADER, "AXCell", nullptr},
    PlainRole{ATSPI_ROLE_TABLE_ROW_HEADER, "AXCell", nullptr},
    PlainRole{ATSPI_ROLE_LIST_BOX, "AXList", nullptr},
    PlainRole{ATSPI_ROLE_LIST, "AXList", nullptr},
    PlainRole{ATSPI_ROLE_LIST_ITEM, "AXRow", nullptr},
    PlainRole{ATSPI_ROLE_PASSWORD_TEXT, "AXTextField", "AXSecureTextField"},
    PlainRole{ATSPI_ROLE_LABEL, "AXStaticText", nullptr},
    PlainRole{ATSPI_ROLE_STATIC, "AXStaticText", nullptr},
    PlainRole{ATSPI_ROLE_CAPTION, "AXStaticText", nullptr},
    PlainRole{ATSPI_ROLE_ACCELERATOR_LABEL, "AXStaticText", nullptr},
    PlainRole{ATSPI_ROLE_HEADING, "AXHeading", nullptr},
    PlainRole{ATSPI_ROLE_LINK, "AXLink", nullptr},
    PlainRole{ATSPI_ROLE_IMAGE, "AXImage", nullptr},
    PlainRole{ATSPI_ROLE_ICON, "AXImage", nullptr},
    PlainRole{ATSPI_ROLE_DESKTOP_ICON, "AXImage", nullptr},
    PlainRole{ATSPI_ROLE_FRAME, "AXWindow", nullptr},
    PlainRole{ATSPI_ROLE_WINDOW, "AXWindow", nullptr},
    PlainRole{ATSPI_ROLE_FILLER, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_PANEL, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_VIEWPORT, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_SECTION, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_GROUPING, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_FORM, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_BLOCK_QUOTE, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_ARTICLE, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_LANDMARK, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_INTERNAL_FRAME, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_ROOT_PANE, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_LAYERED_PANE, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_GLASS_PANE, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_OPTION_PANE, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_HEADER, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_FOOTER, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_STATUS_BAR, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_INFO_BAR, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_CANVAS, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_DRAWING_AREA, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_CALENDAR, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_EMBEDDED, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_DOCUMENT_FRAME, "AXGroup", nullptr},
    PlainRole{ATSPI_ROLE_TOOL_BAR, "AXToolbar", nullptr},
    PlainRole{ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup", nullptr},
    PlainRole{ATSPI_ROLE_SEPARATOR, "AXSplitter", nullptr},
    PlainRole{ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator", nullptr},
    PlainRole{ATSPI_ROLE_LEVEL_BAR, "AXLevelIndicator", nullptr},
    PlainRole{ATSPI_ROLE_ANIMATION, "AXBusyIndicator", nullptr},
    PlainRole{ATSPI_ROLE_TOOL_TIP, "AXHelpTag", nullptr},
    PlainRole{ATSPI_ROLE_COLOR_CHOOSER, "AXColorWell", nullptr},
    PlainRole{ATSPI_ROLE_DATE_EDITOR, "AXDateField", nullptr},
    PlainRole{ATSPI_ROLE_APPLICATION, "AXApplication", nullptr},
    PlainRole{ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea", nullptr},
    PlainRole{ATSPI_ROLE_PUSH_BUTTON_MENU, "AXMenuButton", nullptr},
    PlainRole{kRoleSwitch, "AXCheckBox", "AXSwitch"},
};

AxRole fromPlain(uint32_t role) {
  for (const auto& p : kPlainRoles) {
    if (p.role == role) {
      AxRole r{p.axRole, std::nullopt};
      if (p.subrole) r.subrole = p.subrole;
      return r;
    }
  }
  return {"AXUnknown", std::nullopt};
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

uint32_t ifaceBit(std::string_view name) {
  // Every name read in a walk passes here: compared by its part after the
  // common prefix, with no string made.
  struct Bit {
    std::string_view suffix;
    uint32_t bit;
  };
  static constexpr Bit kBits[] = {
      {"Component", kHasComponent}, {"Action", kHasAction},         {"Text", kHasText},
      {"EditableText", kHasEditableText}, {"Value", kHasValue},     {"Selection", kHasSelection},
      {"Collection", kHasCollection},     {"Document", kHasDocument}, {"Hyperlink", kHasHyperlink},
      {"Image", kHasImage},               {"Table", kHasTable},
  };
  constexpr std::string_view kPrefix = "org.a11y.atspi.";
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  name.remove_prefix(kPrefix.size());
  for (const Bit& b : kBits) {
    if (b.suffix == name) return b.bit;
  }
  return 0;
}

AxRole translateRole(const NodeFacts& f) {
  const uint64_t s = f.states;
  if (f.textRun) return {"AXGroup", std::nullopt};
  if (f.textShown) return {"AXStaticText", std::nullopt};
  switch (f.role) {
    case ATSPI_ROLE_PUSH_BUTTON:
      // By role, not by interface: browsers give every object a hyperlink face.
      return {"AXButton", std::nullopt};
    case ATSPI_ROLE_TOGGLE_BUTTON:
      if (hasState(s, ATSPI_STATE_EXPANDABLE)) return {"AXDisclosureTriangle", std::nullopt};
      return {"AXCheckBox", "AXSwitch"};
    case ATSPI_ROLE_COMBO_BOX:
      if (f.comboHasEntry || f.optionsInPlace || hasState(s, ATSPI_STATE_EDITABLE)) return {"AXComboBox", std::nullopt};
      return {"AXPopUpButton", std::nullopt};
    case ATSPI_ROLE_MENU:
      if (f.barItem) return {"AXMenuBarItem", std::nullopt};
      return {"AXMenu", std::nullopt};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
      if (f.itemInBar) return {"AXMenuBarItem", std::nullopt};
      return {"AXMenuItem", std::nullopt};
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
      if (hasState(s, ATSPI_STATE_MULTI_LINE) && !hasState(s, ATSPI_STATE_SINGLE_LINE)) {
        return {"AXTextArea", std::nullopt};
      }
      return {"AXTextField", std::nullopt};
    case ATSPI_ROLE_PARAGRAPH:
      // A paragraph shows its text (a document's, a page's) as a static text
      // does; one without the Text interface only holds others.
      if (f.interfaces & kHasText) return {"AXStaticText", std::nullopt};
      return {"AXGroup", std::nullopt};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return {"AXWindow", "AXDialog"};
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
      // A toolkit may mark a plain window modal (a message box on a window).
      if (hasState(s, ATSPI_STATE_MODAL)) return {"AXWindow", "AXDialog"};
      return {"AXWindow", "AXStandardWindow"};
    default:
      return fromPlain(f.role);
  }
}

bool isWindowRole(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return true;
    default:
      return false;
  }
}

bool isMenuItemRole(uint32_t role) {
  return role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

bool isCheckRole(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_PAGE_TAB:
    case kRoleSwitch:
      return true;
    default:
      return false;
  }
}

bool isRangeRole(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR:
      return true;
    default:
      return false;
  }
}

bool isTextRole(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_LINK:
      return true;
    default:
      return false;
  }
}

bool hasSelectedAttribute(const NodeFacts& f) {
  if (f.barItem) return true;
  switch (f.role) {
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TREE_ITEM:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
      return true;
    default:
      return hasState(f.states, ATSPI_STATE_SELECTABLE);
  }
}

bool isEnabled(uint64_t states) {
  return hasState(states, ATSPI_STATE_ENABLED) || hasState(states, ATSPI_STATE_SENSITIVE);
}

int checkValue(const NodeFacts& f) {
  if (f.role == ATSPI_ROLE_PAGE_TAB) return hasState(f.states, ATSPI_STATE_SELECTED) ? 1 : 0;
  if (hasState(f.states, ATSPI_STATE_INDETERMINATE)) return 2;
  if (hasState(f.states, ATSPI_STATE_CHECKED) || hasState(f.states, ATSPI_STATE_PRESSED)) return 1;
  return 0;
}

std::optional<std::string> translateAction(const std::string& atspiName, uint32_t role) {
  const std::string n = lower(atspiName);
  if (n == "press" && role == ATSPI_ROLE_COMBO_BOX) return "AXShowMenu";
  // Browsers name a check box's or radio button's press after what it does
  // next ("check", "uncheck"; Firefox's radio button "select").
  if ((n == "check" || n == "uncheck") && isCheckRole(role)) return "AXPress";
  if (n == "select" && role == ATSPI_ROLE_RADIO_BUTTON) return "AXPress";
  if (n == "click" || n == "press" || n == "activate" || n == "toggle" || n == "jump" || n == "push") {
    return "AXPress";
  }
  if (n == "popup" || n == "showmenu" || n == "show menu" || n == "menu" || n == "open menu") return "AXShowMenu";
  if (n == "increment" || n == "increase") return "AXIncrement";
  if (n == "decrement" || n == "decrease") return "AXDecrement";
  if (n == "select") return "AXPick";
  return std::nullopt;
}

std::vector<std::string> actionNamesFor(const NodeFacts& f, const std::vector<std::string>& atspiNames) {
  std::vector<std::string> out;
  auto add = [&out](const std::string& name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  for (const auto& n : atspiNames) {
    if (auto ax = translateAction(n, f.role)) add(*ax);
  }
  if ((f.interfaces & kHasValue) &&
      (f.role == ATSPI_ROLE_SLIDER || f.role == ATSPI_ROLE_SPIN_BUTTON || f.role == ATSPI_ROLE_DIAL ||
       f.role == ATSPI_ROLE_SCROLL_BAR)) {
    add("AXIncrement");
    add("AXDecrement");
  }
  if (isWindowRole(f.role)) add("AXRaise");
  // Its list is never opened: the option is written as its value.
  if (f.optionsInPlace) std::erase_if(out, [](const std::string& a) { return a == "AXShowMenu" || a == "AXPress"; });
  return out;
}

int32_t statusForError(const std::string& e, int32_t unsupported) {
  constexpr int32_t kInvalid = -25202, kCannotComplete = -25204, kFailure = -25200;
  if (e.empty()) return 0;
  static const std::map<std::string, int32_t> kCodes{
      {"org.freedesktop.DBus.Error.ServiceUnknown", kInvalid},
      {"org.freedesktop.DBus.Error.UnknownObject", kInvalid},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", kInvalid},
      {"org.freedesktop.DBus.Error.NoReply", kCannotComplete},
      {"org.freedesktop.DBus.Error.Timeout", kCannotComplete},
      {"org.freedesktop.DBus.Error.TimedOut", kCannotComplete},
      {"org.freedesktop.DBus.Error.Disconnected", kCannotComplete},
      {"org.freedesktop.DBus.Error.NoServer", kCannotComplete},
      {"org.freedesktop.DBus.Error.LimitsExceeded", kCannotComplete},
  };
  if (e == "org.freedesktop.DBus.Error.UnknownMethod" || e == "org.freedesktop.DBus.Error.UnknownInterface" ||
      e == "org.freedesktop.DBus.Error.UnknownProperty" || e == "org.freedesktop.DBus.Error.NotSupported") {
    return unsupported;
  }
  auto it = kCodes.find(e);
  return it == kCodes.end() ? kFailure : it->second;
}

std::optional<std::string> shownText(const std::string& text) {
  constexpr std::string_view kObject = "\xEF\xBF\xBC";
  if (text.find(kObject) == std::string::npos) return text;
  std::string out;
  for (size_t at = 0;;) {
    const size_t next = text.find(kObject, at);
    out.append(text, at, next == std::string::npos ? std::string::npos : next - at);
    if (next == std::string::npos) break;
    at = next + kObject.size();
  }
  if (out.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return out;
}

std::optional<MenuShortcut> parseKeyBinding(const std::string& binding) {
  // A binding may list several forms separated by ';' ("<Alt>f;<Control>q"):
  // the accelerator is the last one that is not a bare mnemonic.
  std::string chosen;
  size_t start = 0;
  while (start <= binding.size()) {
    size_t end = binding.find(';', start);
    if (end == std::string::npos) end = binding.size();
    std::string part = binding.substr(start, end - start);
    if (!part.empty()) chosen = part;
    start = end + 1;
  }
  if (chosen.empty()) return std::nullopt;
  bool control = false, shift = false, alt = false;
  std::string rest = chosen;
  while (!rest.empty() && rest[0] == '<') {
    size_t close = rest.find('>');
    if (close == std::string::npos) return std::nullopt;
    std::string mod = lower(rest.substr(1, close - 1));
    if (mod == "control" || mod == "ctrl" || mod == "primary") {
      control = true;
    } else if (mod == "shift") {
      shift = true;
    } else if (mod == "alt" || mod == "mod1") {
      alt = true;
    }
    rest = rest.substr(close + 1);
  }
  if (rest.empty()) return std::nullopt;
  // Control is this desktop's command key.
  MenuShortcut out;
  out.character = rest.size() == 1 ? std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])))) : rest;
  out.modifiers = (shift ? 1 : 0) | (alt ? 2 : 0) | (control ? 0 : 8);
  return out;
}

}  // namespace tamsel::linuxdesk
