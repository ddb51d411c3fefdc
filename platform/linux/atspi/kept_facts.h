// Kept facts: what one observation read, serving the next while the toolkit's events say it holds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/atspi/events.h"
#include "platform/linux/atspi/node.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// The event-kept cache. "Kept facts" are the facts of an application held
/// in the reader's store beyond their short lifetimes, because the toolkit's
/// own events announce every change that would make them untrue: a second
/// look at an unchanged window costs a round trip instead of a walk. This
/// class listens to those events, applies them to what is held (the store,
/// the cache snapshots, the reader's window memo) and decides per
/// application whether held facts may serve.
class KeptFacts {
 public:
  /// Without `enabled`, no fact is ever kept (a fresh walk, for comparison).
  KeptFacts(ObjectReader& reader, bool enabled);
  ~KeptFacts();
  KeptFacts(const KeptFacts&) = delete;
  KeptFacts& operator=(const KeptFacts&) = delete;

  /// Whether facts of this application held from earlier reads may serve:
  /// its toolkit's events are trusted and listened to, and every event it
  /// sent before a round trip at most kEventSyncSeconds ago has been
  /// applied. Applies the events that arrived; syncs when due.
  bool factsKept(const std::string& bus, int timeoutMs);
  /// The same, as the last sync left it (no calls, no events applied).
  bool factsKeptNow(const std::string& bus) const;
  /// After the helper acted on the application: the next read syncs with
  /// its events first, so that what the action changed is applied.
  void syncBeforeNextRead(const std::string& bus);
  /// Before held extents of the application serve: reads its held windows'
  /// extents again when a sync since the last check left them unread.
  void checkWindowsIfDue(const std::string& bus, int timeoutMs);
  /// Where facts are kept and paths reused: notes the parent listing the
  /// node, and forgets what is held of it and below it when another parent
  /// listed it before (the path was a removed object's). Answers the static
  /// fetches forgotten, for the caller to read again.
  uint32_t noteListedUnder(Node& node, const ObjectRef& parent, int timeoutMs);
  /// Events heard from applications listened to; a busy application announces.
  const uint64_t& heardSignals() const { return heardSignals_; }

  /// A Collection match answered while the application announced nothing.
  std::optional<std::optional<ObjectRef>> heldMatch(const std::string& bus, const std::string& rule) const;
  void keepMatch(const std::string& bus, const std::string& rule, std::optional<ObjectRef> found);
  /// Drops the held matches of every application, or of all but `bus`.
  void forgetMatches() { collectionAnswers_.clear(); }
  void forgetMatchesExcept(const std::string& bus);

 private:
  /// Each object's parent as the child lists held link them: by bus, then by child.
  using Parents = std::map<std::string, ObjectMap<Node*>>;
  /// What a batch of events forgets of whole applications, applied once at
  /// its end: forgetting commutes, and each pass costs every object held.
  struct Batch {
    Parents parents;
    std::map<std::string, uint32_t> busFetches;  ///< by bus
    std::set<std::string> focus;                 ///< buses whose focus or activity moved
  };
  /// Registers for the events (once; again a while after a refusal).
  bool listenToEvents(int timeoutMs);
  /// Applies the changes announced since the last call.
  void applyEvents();
  void applyEvent(const EventChange& change, Batch& batch);
  /// Whether the object's states, already read, show it alive (not defunct).
  bool readAlive(const ObjectRef& object);
  /// Whether the object's parent, already read, is this one.
  bool parentReadAlready(const ObjectRef& object, const ObjectRef& parent);
  /// A round trip on every route the application's events come by.
  bool syncEvents(const std::string& bus, int timeoutMs);
  /// The first sync after the listeners were registered: waits while the
  /// application keeps announcing, up to kFirstSyncMostSeconds.
  bool awaitFirstSync(const std::string& bus, int timeoutMs);
  /// A held window and its extents before they were read again.
  struct HeldWindow {
    Node* node;
    std::array<int32_t, 4> before;
  };
  /// Sends the reads of the held windows' extents again.
  std::vector<HeldWindow> sendWindowReads(const std::string& bus, int timeoutMs);
  /// Whether those reads moved a window: one moved by the window manager
  /// moves everything in it, and toolkits need not announce it.
  void checkWindowsMoved(const std::string& bus, const std::vector<HeldWindow>& windows, int timeoutMs);
  /// Forgets the names held of the objects above this one, as far as the
  /// child lists held link them; `parents` is built on first use.
  void forgetNamesAbove(const ObjectRef& object, Parents& parents);
  /// The parents of one application, as its child lists held link them.
  ObjectMap<Node*>& parentsOf(const std::string& bus, Parents& all);
  /// Forgets every fact held of this application; it stays trusted.
  void forgetWhole(const std::string& bus);
  /// At the first read of a look: forgets what its toolkit changes without
  /// announcing it (boundsUnannounced, childrenUnannounced).
  void forgetUnannounced(const std::string& bus, const CallPlan& plan);
  struct KeptApplication;
  /// The same, once a look.
  void forgetUnannouncedOnce(const std::string& bus, KeptApplication& app, int timeoutMs);
  /// Stops serving held facts of this application.
  void distrust(const std::string& bus);

  ObjectReader& reader_;
  const bool enabled_;
  struct KeptApplication {
    bool trusted = false;
    double syncedAt = -1e9;
    double retryAfter = -1e9;  ///< after a sync went unanswered
    bool everSynced = false;
    double placedAt = -1e9;  ///< where scrolls go unannounced: extents last made stale
    bool contentNamesUnannounced = false;  ///< its plan's
    double lookForgotten = -1e9;  ///< the look whose start forgot the unannounced kinds
    double forgottenAt = -1e9;    ///< when that was
  };
  std::map<std::string, KeptApplication> kept_;               ///< by bus name
  std::vector<EventChange> announced_;                        ///< arrived, not yet applied
  std::map<std::string, size_t> announcedBy_;                 ///< of those, how many by bus name
  /// More events of one application than this between two reads forget it
  /// whole: kMostAnnouncedApplied, or kMostAnnouncedPerObject per object held when more.
  size_t floodAt_;
  ObjectMap<std::array<int32_t, 4>> lastBounds_;  ///< by object key: as last announced
  /// Collection matches by bus, then by root and rule, while nothing was announced.
  std::map<std::string, std::map<std::string, std::optional<ObjectRef>>> collectionAnswers_;
  std::set<std::string> windowsDue_;  ///< buses synced since their windows were last read
  bool announcedOverflow_ = false;
  uint64_t heardSignals_ = 0;
  enum class Listening { NotYet, Yes, Refused };
  Listening listening_ = Listening::NotYet;
  uint64_t handlerSerial_ = 0;  ///< the bus's handler serial when this class set its own
  double refusedAt_ = -1e9;
};

/// Events are applied before held facts serve; one sent up to this long ago
/// may still be on its way, as a fresh read may miss a change that late.
inline constexpr double kEventSyncSeconds = 0.02;
/// Held facts serve at most this long after the last sync: while nothing
/// reads the connection, events might be dropped on the way.
inline constexpr double kKeptIdleSeconds = 60.0;
/// After a sync went unanswered, how long the application is read afresh.
inline constexpr double kSyncRetrySeconds = 2.0;
/// More events than this between two reads: everything held is forgotten.
inline constexpr size_t kMostAnnounced = 50000;
/// Where scrolling goes unannounced, how long extents read serve: about
/// a walk's length, so a look reads each object's extents once.
inline constexpr double kUnannouncedExtentsSeconds = 0.25;
/// Past this many events of one application between two reads, and past
/// kMostAnnouncedPerObject per object held, its facts are forgotten whole:
/// reading and applying each (a page rebuilding itself) would cost more
/// than a fresh walk (a browser: some 4 µs an event against 150 µs an object).
inline constexpr size_t kMostAnnouncedApplied = 10000;
/// The same, per object held: past this many events per object, a fresh
/// walk costs less than reading and applying them.
inline constexpr size_t kMostAnnouncedPerObject = 16;
/// After the registry refused the listeners, how long before asking again.
inline constexpr double kListenRetrySeconds = 10.0;

}  // namespace tamsel::linuxdesk
