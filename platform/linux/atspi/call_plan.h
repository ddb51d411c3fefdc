// Per-toolkit call plans: which calls, caches and read-ahead each proven toolkit is read with.
#pragma once

#include <string>

namespace tamsel::linuxdesk {

/// Which calls an application is read with. Toolkits' bridges differ in
/// what they survive (one segfaults on a GetAll another answers, one writes
/// a malformed reply for a third), so a call that bundles or speeds up reads
/// is made only where it was shown to work on that toolkit. Everything else
/// is read with single `Get`s and interface methods, which every bridge
/// answers. Chosen once per application from its toolkit name and version.
struct CallPlan {
  const char* toolkit = "unknown";  ///< the table row, for notes and benchmarks
  /// Properties.GetAll of Accessible in place of single Gets and GetAttributes.
  bool accessibleGetAll = false;
  /// Properties.GetAll of Value in place of four single Gets.
  bool valueGetAll = false;
  /// Cache.GetItems: every object's basic facts in one call.
  bool objectCache = false;
  /// Action.GetActions for every action at once; without, the count and
  /// then each action's name and key binding (Firefox aborts on GetActions
  /// of some objects, writing invalid UTF-8).
  bool actionsAtOnce = false;
  /// Accessible.GetAttributes answers an empty map on every object, so it
  /// is not asked (one call fewer per object where each is a bus round trip).
  bool attributesAlwaysEmpty = false;
  /// Actions are read one by one, with their key bindings, only on menus and
  /// their items, the only objects whose shortcut anything reads; any other
  /// object's come whole from GetActions, key bindings empty.
  bool keyBindingsOfMenusOnly = false;
  /// Key bindings are read only on menus and their items; any other
  /// object's actions are the count and each action's GetName. Unlike
  /// keyBindingsOfMenusOnly, GetActions is never sent: its names are wrong
  /// (Firefox answers ";;" for "click") or empty (Chromium).
  bool menuKeyBindingsOnly = false;
  /// No Collection match finds the menu bar by its role (Qt answers none;
  /// GTK 3 a menu item, after walking the whole application), so a search
  /// level by level looks for it; the search reads each object it meets as the walk
  /// would, so the walk that follows reads none of them twice.
  bool menuBarSearched = false;
  /// Text.GetText is asked up to the character count, read first: GTK 4.8's
  /// entries answer the end -1 (to the end of the text) with "".
  bool textEndByCount = false;
  /// No Collection answers a state match (GTK 4.8 offers no Collection
  /// interface), so the focused object is searched for level by level.
  bool focusSearched = false;
  /// Roles come from eight Collection matches over the whole application
  /// (collection_index.h) in place of a GetRole per object; the browsers'
  /// matches gave every object the role GetRole gives.
  bool rolesByCollection = false;
  /// With rolesByCollection, interfaces too (collection_index.h), but a
  /// static text's, whose Hyperlink no match finds.
  bool interfacesByCollection = false;
  /// Calls go to the application's own socket (GetApplicationBusAddress).
  bool ownSocket = false;
  /// The walk sends its reads of a tree level at once; without, one
  /// object's reads at a time.
  bool readAhead = false;
  /// Objects window-relative frames (GTK 4 places objects in window coordinates).
  bool windowRelativeFrames = false;
  /// SHOWING is set on windows only: what shows is VISIBLE (GTK 4.8).
  bool showingOnWindowsOnly = false;
  /// Lists foreign objects (popovers) among a window's children.
  bool listsPopovers = false;
  /// A browser: only the front tab's document belongs to the window.
  bool browser = false;
  /// A combo box's list opens in a pop-up its tree never shows open, and a
  /// press on the list's items only highlights them: the combo box's own
  /// open action is not offered, so nothing opens that cannot be chosen from.
  bool comboListUnseen = false;
  /// How a select's option is chosen in place, its list left closed (an
  /// HTML select: its options stand in the tree whether open or not).
  enum class OptionChoice { none, bySelection, byAction };
  OptionChoice optionChoice = OptionChoice::none;
  /// EditableText answers true and changes nothing: values are typed.
  bool editableTextInert = false;
  /// GrabFocus answers before the object is focused: the state is awaited.
  bool focusFollowsLater = false;
  /// The toolkit announces every change to what the walk reads (AT-SPI
  /// events, checked against fresh walks of changing windows), so facts read
  /// once serve later reads until an event says otherwise.
  bool eventsKeepFacts = false;
  /// A path freed by a destroyed object is given to a new one (Qt 5: a
  /// dialog's label took a removed list row's path): an object listed by
  /// another parent than before has its role and interfaces read again.
  bool pathsReused = false;
  /// Scrolling moves content without any event (browsers): where facts are
  /// kept, every look reads the extents again.
  bool scrollUnannounced = false;
  /// A name computed from content (a label around a field, holding its
  /// text; a select's label, its choice) changes unannounced with the
  /// content: where facts are kept, the names above a changed text, value
  /// or selection are read again.
  bool contentNamesUnannounced = false;
  /// Bounds change without any event (Qt 5.15: a scroll, a window resized,
  /// a layout that moved): where facts are kept, every look reads the
  /// extents again.
  bool boundsUnannounced = false;
  /// Children come and go without any event (Qt 5.15: a list's rows, the
  /// application's windows): where facts are kept, every look lists every
  /// child list again, reads again the child count of what may hold
  /// children, and reads item views' items whole (a removed row's path
  /// goes to the next row added, under the same list).
  bool childrenUnannounced = false;
};

/// The plan for a toolkit, as `Application.ToolkitName` and `.Version` name
/// it; the conservative plan for any toolkit not in the table.
CallPlan callPlanFor(const std::string& toolkitName, const std::string& version);

/// The same plan with every bulk or shortened read taken out (GetAll, the
/// object cache, GetActions, calls skipped as always empty, the own socket):
/// what every bridge answers. Records read with it are what a row's bulk
/// calls are compared with before the row may use them.
CallPlan withSingleCallsOnly(CallPlan plan);

/// The plan of the registry, which lists the applications.
CallPlan registryPlan();

}  // namespace tamsel::linuxdesk
