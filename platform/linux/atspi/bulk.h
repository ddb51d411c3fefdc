// A toolkit cache listing (Cache.GetItems) read into items, and the child lists they prove.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/dbus/atspi_bus.h"

namespace tamsel::linuxdesk {

/// What a toolkit's object cache says of one object.
struct BulkItem {
  std::string bus;  ///< the object's own bus name, as its children lists name it
  ObjectRef parent;
  int indexInParent = -1;
  int childCount = -1;
  uint32_t ifaces = 0;  ///< Iface bits
  std::string name, description;
  uint32_t role = 0;
  uint64_t states = 0;
};

/// One application's objects as its cache (Cache.GetItems) listed them at
/// one moment, by object path. One call answers for every object, where the
/// walk would otherwise pay two calls an object. The cache's structure is
/// not trusted (GTK 3 keeps hidden pages and stale indexes there): items only
/// fill in facts of objects the live walk reached, and a child list only
/// where every item naming the object as parent agrees with its child count.
struct BulkSnapshot {
  uint64_t generation = 0;
  double takenAt = 0;
  bool unusable = false;  ///< the application's cache failed or is too big: read objects one by one
  bool statesStale = false;  ///< an event changed states it holds: they are read per object
  bool barren = false;       ///< taken again for objects it missed, it still lacked most: not taken again for more
  std::unordered_map<std::string, BulkItem> items;
  /// By parent path: its children in order, where the items naming it as
  /// parent hold each index below its child count exactly once.
  std::unordered_map<std::string, std::vector<ObjectRef>> childLists;
  std::unordered_set<std::string> missed;  ///< objects met that it lacks, by path
};

/// The cache's object path.
inline constexpr char kCachePath[] = "/org/a11y/atspi/cache";
/// Above this many items one call costs more than the walk it saves.
inline constexpr size_t kBulkMostItems = 100000;
/// A snapshot younger than this is not renewed; objects met again are read one by one.
inline constexpr double kBulkRenewSeconds = 0.02;
/// How long a snapshot serves objects not yet served: as long as facts
/// are reused elsewhere, so a drill soon after a walk reads afresh.
inline constexpr double kBulkLifetimeSeconds = 1.0;
/// Where events keep a snapshot true, it is taken again once it missed this
/// many objects, or this share of what it holds if more: a missed object
/// costs four calls, while listing one more in a snapshot costs the
/// application far less.
inline constexpr size_t kBulkRetakeMisses = 16;
inline constexpr size_t kBulkRetakeShare = 8;
/// A toolkit whose bridge finds each object's place among its siblings by
/// counting them pays for a cache listing in the square of its widest
/// box: 1.3 s for 5,000 labels, 24 s for 20,000. Where building or listing
/// its cache took longer than kBulkDearSeconds and more than this per
/// object, its objects are read one by one from then on.
inline constexpr double kBulkDearSecondsPerItem = 100e-6;
inline constexpr double kBulkDearSeconds = 0.25;
/// Whether a cache built or listed in this time for this many objects is
/// dearer than reading them.
inline bool bulkDear(double seconds, size_t items) {
  return seconds > kBulkDearSeconds && seconds > kBulkDearSecondsPerItem * static_cast<double>(items);
}
/// How long an application whose cache failed is read one object at a time.
inline constexpr double kBulkRetrySeconds = 10.0;

/// The items of a GetItems reply, a((so)(so)(so)iiassusau); none when the
/// reply holds another shape.
std::optional<std::unordered_map<std::string, BulkItem>> replyBulkItems(const Reply& r);

/// The child lists the items prove. A toolkit places some objects by another
/// hierarchy than the one it lists (a scroll bar, a notebook's tab, a
/// popover name a parent whose list has no room for them): one doubtful
/// claimant and that parent's list is read live.
std::unordered_map<std::string, std::vector<ObjectRef>> provenChildLists(
    const std::unordered_map<std::string, BulkItem>& items);

}  // namespace tamsel::linuxdesk
