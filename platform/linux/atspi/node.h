// What is read of one accessibility object, and the store of pipelined reads that fills it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/atspi/call_plan.h"

namespace tamsel::linuxdesk {

/// The calls that read one object, as bits; one element's reads go out
/// together and are collected in one wait.
enum Fetch : uint32_t {
  /// Name, description, child count, attributes, id; the parent too where
  /// the toolkit answers them bundled (GetAll, its object cache).
  kProps = 1u << 0,
  kRole = 1u << 1,      ///< GetRole
  kState = 1u << 2,     ///< GetState
  kIfaces = 1u << 3,    ///< GetInterfaces
  kExtents = 1u << 4,   ///< Component.GetExtents in screen coordinates
  kChildren = 1u << 5,  ///< GetChildren
  kText = 1u << 6,      ///< Text.GetText of the whole text (after its character count where the plan says)
  kValue = 1u << 7,     ///< the Value interface's current, minimum, maximum and step
  kActions = 1u << 8,   ///< Action.GetActions
  kDocument = 1u << 9,  ///< Document.GetAttributes
  /// The parent, read only where something needs it: a single Get costs a
  /// round trip per object where properties are not read bundled, and the
  /// parent cannot be told from the listing (an object may name a parent
  /// that does not list it).
  kParent = 1u << 10,
};
/// The highest fetch bit: loops over the fetches end there.
inline constexpr uint32_t kLastFetch = kParent;
/// Facts that never change while the object lives.
inline constexpr uint32_t kStaticFetches = kRole | kIfaces;
/// What every read of an object fetches: the core reads several of these
/// one after another (role, then parent), and together they cost one wait.
inline constexpr uint32_t kBasicFetches = kProps | kRole | kState | kIfaces;

/// The calls on the wire for one fetch: one, or several single Gets where
/// the toolkit is not read with GetAll.
struct PendingFetch {
  std::vector<PendingCall> calls;
  /// Answers already taken off the wire, ahead of `calls`: an action count
  /// whose per-action reads went out as soon as it arrived.
  std::vector<Reply> taken;
  /// The first call reads a count that the fetch's other reads follow.
  bool countFirst = false;
  bool done() const;
};

/// Attribute names, each held once: a node is asked a dozen or so, the same
/// ones again and again, so a short list beats a tree of strings.
class AnsweredNames {
 public:
  size_t count(const std::string& name) const {
    for (const auto& n : names_) {
      if (n == name) return 1;
    }
    return 0;
  }
  void insert(const std::string& name) {
    if (!count(name)) names_.push_back(name);
  }
  bool empty() const { return names_.empty(); }
  void clear() { names_.clear(); }

 private:
  std::vector<std::string> names_;
};

/// What has been read of one object, and the reads still on the wire.
struct Node {
  ObjectRef object;
  uint32_t have = 0;
  std::map<uint32_t, PendingFetch> pending;
  std::map<uint32_t, std::string> errors;  ///< D-Bus error of the last attempt per fetch
  uint32_t refused = 0;  ///< fetches the object answered it has no method for: not asked again until forgotten
  double fetchedAt = 0;                    ///< when the oldest non-static fact arrived
  double touched = 0;
  double prefetchedAt = -1e9;  ///< when the walk last read this node ahead
  uint64_t bulkGeneration = 0; ///< the application snapshot that last filled this node
  uint64_t extentsEpoch = 0;   ///< its application's geometry when the extents were asked for
  /// A long list's children inside its window (long_lists.h): one more than
  /// the geometry they were read at, 0 when none are held.
  uint64_t inViewEpoch = 0;
  /// A hash of the path of the parent that last listed it; 0 before any.
  size_t listedUnder = 0;
  /// Attribute names already answered from the facts held; asking one again
  /// reads afresh, so repeated reads (polling) always see the live state.
  AnsweredNames answered;

  std::string name, description, accessibleId;
  std::optional<ObjectRef> parent;
  int childCount = -1;
  std::map<std::string, std::string> attributes;
  uint32_t role = 0;
  uint64_t states = 0;
  uint32_t ifaces = 0;
  std::optional<std::array<int32_t, 4>> extents;
  std::vector<ObjectRef> children;
  std::optional<std::string> text;
  std::optional<double> current, minimum, maximum, step;
  std::vector<std::vector<std::string>> actions;
  std::map<std::string, std::string> document;
};

/// Short-lived store of objects' facts, filled by pipelined reads.
class NodeStore {
 public:
  /// The plan an application is read with; without a source every object
  /// is read with the conservative plan.
  using PlanSource = std::function<CallPlan(const std::string& bus, int timeoutMs)>;
  void setPlanSource(PlanSource source) { planOf_ = std::move(source); }
  /// Fills a node's basic facts without a call of its own where it can
  /// (a toolkit's object cache); answers the fetches filled.
  using FillSource = std::function<uint32_t(Node& node, int timeoutMs)>;
  void setFillSource(FillSource source) { fill_ = std::move(source); }

  /// The node of an object (created empty when new).
  Node& get(const ObjectRef& object);
  /// Fills the basic facts among `fetches` that the fill source holds.
  void fill(Node& node, uint32_t fetches, int timeoutMs);
  /// Whether the node's child count, read with its other facts, shows it has
  /// no children; its child list is then held empty.
  bool childlessByCount(Node& node);
  /// Sends the reads in `fetches` that are neither held nor on the wire.
  void send(Node& node, uint32_t fetches, int timeoutMs);
  /// Waits for the reads of `fetches` that are on the wire until `until`
  /// at most (a read sent ahead with a longer time-out counts as timed out
  /// then), and keeps their answers.
  void collect(Node& node, uint32_t fetches, double until);
  /// Where an action count or a character count has arrived, sends the
  /// reads that follow it (each action's name and key binding, the text up
  /// to the count) now rather than when the fetch is collected.
  void sendFollowUpReads(Node& node, int timeoutMs);
  /// Whether a fetch of the node waits on a count for reads to follow.
  bool awaitsFollowUp(const Node& node) const;
  /// Forgets the non-static facts in `fetches` so that they are read again.
  void forget(Node& node, uint32_t fetches);
  /// Notes the parent listing the node. Where its toolkit gives a freed path
  /// to a new object, a node listed by another parent than before is taken
  /// for a new object: its role and interfaces are forgotten (and answered,
  /// for the caller to read again).
  uint32_t noteListedUnder(Node& node, const ObjectRef& parent, int timeoutMs);
  /// The same, also dropping those reads still on the wire: their answers
  /// may predate a change just announced.
  void forgetAnnounced(Node& node, uint32_t fetches);
  /// The node of an object, when one is held.
  Node* find(const ObjectRef& object);
  /// forgetAnnounced for the object and every object held below it.
  void forgetSubtree(const ObjectRef& root, uint32_t fetches);
  /// forgetAnnounced for every object of one application.
  void forgetApplication(const std::string& bus, uint32_t fetches);
  /// The held objects of one application.
  std::vector<Node*> nodesOf(const std::string& bus);
  /// Objects of this application may have moved: extents asked for before
  /// now are no longer current.
  void moved(const std::string& bus) { ++geometry_[bus]; }
  /// How many moves of this application were seen.
  uint64_t geometryOf(const std::string& bus) const {
    auto it = geometry_.find(bus);
    return it == geometry_.end() ? 0 : it->second;
  }
  /// Whether the node's extents were asked for since its application last moved.
  bool extentsCurrent(const Node& node) const;
  /// Drops everything (after a write or an action, facts may have changed).
  void clear();
  /// Drops every application's objects but this one's.
  void clearExcept(const std::string& bus);
  /// Drops nodes not used for a while; keeps memory bounded on long runs.
  void trim();
  size_t size() const { return nodes_.size(); }

 private:
  void absorb(Node& node, uint32_t fetch, std::vector<Reply> replies);
  static void promoteTopLevel(Node& node);
  /// Reads each action's name and key binding by index, after the count.
  /// `replies` holds the count, then the names and key bindings when they were sent early.
  static void readActionsOneByOne(Node& node, std::vector<Reply>& replies, bool withKeyBindings, double until);
  /// The text read up to the character count in `replies` (then its text, when sent early).
  void readTextToCount(Node& node, std::vector<Reply>& replies, double until);
  /// Whether each action's key binding is read along with its name.
  bool readsKeyBindings(const Node& node, int timeoutMs) const;
  ObjectMap<Node> nodes_;
  std::unordered_map<std::string, uint64_t> geometry_;  ///< by bus name: moves seen
  PlanSource planOf_;
  FillSource fill_;
};

/// `fetches` without the calls on interfaces the node is known to lack:
/// some toolkits answer them with a critical warning of their own.
uint32_t withoutAbsentInterfaces(const Node& node, uint32_t fetches);

/// The monotonic time `timeoutMs` from now: one bound for reads collected together.
inline double deadlineAfter(int timeoutMs) { return monotonicSeconds() + timeoutMs / 1000.0; }

/// How long facts may be reused for different attributes of one element.
inline constexpr double kFactLifetimeSeconds = 1.0;
/// Reads of an application this far apart belong to different looks: one
/// command's reads follow each other closely (a Qt window of 1,000 labels
/// leaves gaps of 50-150 ms), an agent's commands come further apart.
inline constexpr double kLookGapSeconds = 0.15;
/// How long facts read ahead (children of an element being read) stay usable.
inline constexpr double kPrefetchLifetimeSeconds = 10.0;

}  // namespace tamsel::linuxdesk
