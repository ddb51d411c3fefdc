// Each application's toolkit cache as last listed, and when a listing serves.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/linux/atspi/bulk.h"
#include "platform/linux/atspi/node.h"

namespace tamsel::linuxdesk {

class BusyWait;

/// One snapshot per application (`BulkSnapshot`), taken with one
/// Cache.GetItems call and used to fill objects' basic facts without a call
/// of their own. Callers check that the application's call plan trusts its
/// cache; this class decides when a snapshot serves and when it is taken again.
class CacheSnapshots {
 public:
  /// The snapshot that may serve `k`, taken anew when `k` was served by the
  /// last one; none where the listing failed or is too dear. `kept`: the
  /// toolkit's events keep held facts of the application true. `listable`:
  /// the toolkit may list `k` (it lists no descendant of an object that
  /// manages its descendants, a list's rows).
  /// Where facts are not kept, a snapshot taken before `lookStart` (the
  /// look under way began) serves it nothing: it is taken anew.
  const BulkSnapshot* snapshotFor(const Node& k, int timeoutMs, bool listable, bool kept, double lookStart);
  /// Fills `k` from that snapshot; answers the fetches filled.
  uint32_t fill(Node& k, int timeoutMs, bool listable, bool kept, double lookStart);

  /// The application's snapshot as held, for events to amend; null when none.
  BulkSnapshot* find(const std::string& bus);
  /// Drops the application's snapshot.
  void drop(const std::string& bus) { bulk_.erase(bus); }
  /// Drops every snapshot; the next walk may take one at once.
  void clear();
  /// Drops the snapshots of every application but this one.
  void keepOnly(const std::string& bus);

  /// Whether the application's cache costs more than reading its objects one by one.
  bool dear(const std::string& bus) const { return dear_.count(bus) > 0; }
  /// A build that kept the application from answering a whole wait
  /// foretells a cache listing dearer still: it is not taken.
  void noteBusyBuild(const BusyWait& wait);
  /// A list too long to be listed whole: the cache, which lists it, is not taken again.
  void noteLongList(const std::string& bus) { dear_.insert(bus); }
  /// Whether a snapshot of the application was ever asked for.
  bool everTaken(const std::string& bus) const { return takenAt_.count(bus) > 0; }

 private:
  std::map<std::string, BulkSnapshot> bulk_;  ///< by bus name
  std::map<std::string, double> takenAt_;     ///< by bus name: the last snapshot asked for
  std::map<std::string, size_t> misses_;      ///< by bus name: objects the snapshot lacked since taken
  uint64_t generations_ = 0;
  std::set<std::string> dear_;  ///< by bus name
  std::map<std::string, size_t> readFirst_;  ///< by bus name: objects read before the first snapshot
};

/// How many objects of an application are read one by one before its cache
/// is first listed (so that a long list among them is seen first).
inline constexpr size_t kObjectsBeforeFirstSnapshot = 48;

/// Where events keep a snapshot true, how soon one dropped by an event is
/// taken again (an announced change in every frame must not cost one a frame).
inline constexpr double kKeptBulkRenewSeconds = 0.25;

}  // namespace tamsel::linuxdesk
