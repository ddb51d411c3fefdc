// The toolkit events that keep held facts true, and the facts each one makes stale.
#pragma once

#include <dbus/dbus.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/atspi/node.h"

namespace tamsel::linuxdesk {

/// What one AT-SPI event says may no longer hold. Reads kept from earlier
/// observations stay in use only while no event contradicts them, so every
/// kind of event errs towards forgetting too much.
struct EventChange {
  ObjectRef object;          ///< the object the event is about
  uint32_t fetches = 0;      ///< its facts to read again (Fetch bits)
  uint32_t subtreeFetches = 0;  ///< the same, for every object held below it
  uint32_t busFetches = 0;   ///< the same, for every object of its application
  bool geometry = false;     ///< objects of its application may have moved
  std::optional<ObjectRef> child;  ///< a child added or removed: read it again too
  /// The object's role or interfaces changed (a toolkit finishing an object
  /// it just made): even its lasting facts are read again.
  bool lastingToo = false;
  /// What it forgets below the object or in the application is their
  /// states and extents only: names, roles and structure stand.
  bool onlyStates = false;
  /// The object is no longer defunct: what was read of it alive still holds.
  bool aliveAgain = false;
  /// The parent an accessible-parent change names: where the parent held
  /// is that one already, it was read after the change.
  std::optional<ObjectRef> newParent;
  /// Focus or a window's activity moved: whatever held it may have lost it
  /// without an event of its own.
  bool focus = false;
  /// The new bounds a bounds-changed event carries (in the toolkit's own
  /// coordinates): toolkits repeat the event for allocations that did not change.
  std::optional<std::array<int32_t, 4>> bounds;
  /// The object's content changed (its text, value or selection): a name
  /// computed from content above it (a label around a field) may change too.
  bool content = false;
  /// The object went (defunct): what listed it may list another in its
  /// place unannounced (a browser's new page replacing the old one).
  bool gone = false;
  /// The object was selected or unselected: its siblings' selection may
  /// have moved with it unannounced (Qt 5 announces one tab of a switch).
  bool siblingsToo = false;
};

/// The change an AT-SPI event signal announces; none for other messages.
std::optional<EventChange> changeOfEvent(DBusMessage* signal);

/// The events whose listeners make toolkits announce every change to what
/// the walk reads.
const std::vector<std::string>& keptEventNames();

/// The match rules that bring those events to this connection.
const std::vector<std::string>& keptEventMatchRules();

}  // namespace tamsel::linuxdesk
