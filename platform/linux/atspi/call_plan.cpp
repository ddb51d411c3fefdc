// docs/linux.md lists this table with the reason for every entry; keep the
// two in step. A row is added only after the toolkit was read with it
// against real applications and stayed alive.
#include "platform/linux/atspi/call_plan.h"

#include <array>
#include <cctype>

namespace tamsel::linuxdesk {
namespace {

struct PlanRow {
  const char* toolkit;  ///< Application.ToolkitName, compared ignoring case
  const char* version;  ///< prefix of Application.Version ("" for any)
  CallPlan plan;
};

constexpr CallPlan kGtk3{.toolkit = "gtk3",
                         .accessibleGetAll = true,
                         .valueGetAll = true,
                         .objectCache = true,
                         .actionsAtOnce = true,
                         .menuBarSearched = true,
                         .ownSocket = true,
                         .readAhead = true,
                         .listsPopovers = true,
                         .eventsKeepFacts = true};
constexpr CallPlan kGtk4{.toolkit = "gtk4",
                         .accessibleGetAll = true,
                         .valueGetAll = true,
                         .objectCache = true,
                         .actionsAtOnce = true,
                         .textEndByCount = true,
                         .focusSearched = true,
                         .readAhead = true,
                         .windowRelativeFrames = true,
                         .showingOnWindowsOnly = true};
// Qt 5's bridge crashes on GetAll of Accessible on its root. Its GetActions
// leaves every key binding empty ("Ctrl+S" comes only from GetKeyBinding),
// so menu shortcuts need the actions read one by one. Its combo box's
// "ShowMenu" maps a list whose states never change, and "Toggle" on an item
// selects it in that list without choosing it.
constexpr CallPlan kQt{
    .toolkit = "qt", .menuBarSearched = true, .readAhead = true, .comboListUnseen = true, .pathsReused = true};
// Qt 5.15 answers GetAttributes with an empty map on every object (the
// gallery, the application example, qt5ct and a box of labels, all objects
// read); its key bindings matter on menu items only, so other objects'
// actions are read with GetActions. Its events announce names, states and
// text, but no bounds, rows or windows that come and go. They keep no facts:
// while anyone listens to them, a menu the keyboard opens (Alt+F in the
// application example) is gone at the next look.
constexpr CallPlan kQt5{.toolkit = "qt",
                        .attributesAlwaysEmpty = true,
                        .keyBindingsOfMenusOnly = true,
                        .menuBarSearched = true,
                        .readAhead = true,
                        .comboListUnseen = true,
                        .pathsReused = true,
                        .boundsUnannounced = true,
                        .childrenUnannounced = true};
// Chromium aborts inside libdbus on GetAll of Value, and its GetActions
// answers every action with an empty name (GetName answers). It refuses
// SelectChild on a select's list (false); an option's "select" action chooses
// it. GrabFocus answers some 30 ms before the object reads as focused.
constexpr CallPlan kChromium{.toolkit = "chromium",
                             .accessibleGetAll = true,
                             .menuKeyBindingsOnly = true,
                             .rolesByCollection = true,
                             .interfacesByCollection = true,
                             .ownSocket = true,
                             .readAhead = true,
                             .browser = true,
                             .optionChoice = CallPlan::OptionChoice::byAction,
                             .focusFollowsLater = true,
                             .eventsKeepFacts = true,
                             .scrollUnannounced = true};
// Firefox aborts inside libdbus (invalid UTF-8) on GetActions of some objects,
// an open menu's items among them, and exits after GetAll of Accessible and
// Value read together; each action's GetName and GetKeyBinding answer.
// SetTextContents, InsertText and DeleteText on inputs and text areas answer
// true and leave the text as it was. A select's option's "select" action does
// nothing; SelectChild on its list chooses it.
constexpr CallPlan kGecko{.toolkit = "gecko",
                          .accessibleGetAll = true,
                          .menuKeyBindingsOnly = true,
                          .rolesByCollection = true,
                          .interfacesByCollection = true,
                          .ownSocket = true,
                          .readAhead = true,
                          .browser = true,
                          .optionChoice = CallPlan::OptionChoice::bySelection,
                          .editableTextInert = true,
                          .focusFollowsLater = true,
                          .eventsKeepFacts = true,
                          .scrollUnannounced = true,
                          .contentNamesUnannounced = true};

constexpr std::array kRows{
    PlanRow{"gtk", "3.", kGtk3},        PlanRow{"gtk", "4.", kGtk4},  PlanRow{"qt", "5.15.", kQt5}, PlanRow{"qt", "", kQt},
    PlanRow{"chromium", "", kChromium}, PlanRow{"gecko", "", kGecko},
};

bool sameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

CallPlan callPlanFor(const std::string& toolkitName, const std::string& version) {
  for (const auto& row : kRows) {
    if (sameIgnoringCase(toolkitName, row.toolkit) && version.starts_with(row.version)) return row.plan;
  }
  return CallPlan{};
}

CallPlan withSingleCallsOnly(CallPlan plan) {
  plan.accessibleGetAll = plan.valueGetAll = plan.objectCache = plan.actionsAtOnce = false;
  plan.attributesAlwaysEmpty = plan.keyBindingsOfMenusOnly = plan.menuKeyBindingsOnly = plan.ownSocket = false;
  plan.rolesByCollection = plan.interfacesByCollection = false;
  return plan;
}

CallPlan registryPlan() { return CallPlan{.toolkit = "registry", .accessibleGetAll = true}; }

}  // namespace tamsel::linuxdesk
