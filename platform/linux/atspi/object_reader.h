#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/atspi/bulk.h"
#include "platform/linux/atspi/call_plan.h"
#include "platform/linux/atspi/element.h"
#include "platform/linux/atspi/events.h"
#include "platform/linux/atspi/node.h"
#include "platform/linux/atspi/vocabulary.h"
#include "platform/linux/x11/accessible_window.h"

namespace tamsel::linuxdesk {

using platform::AXStatus;
using platform::Element;
using platform::Pid;
using platform::Value;

/// The accessibility service over AT-SPI2 (see atspi/accessibility.h).
class AtspiService : public platform::Accessibility {
 public:
  /// Without `keepFacts`, nothing read serves a later read beyond the
  /// short lifetimes below (a fresh walk, for comparison).
  explicit AtspiService(bool keepFacts = true);
  ~AtspiService() override;
  AtspiService(const AtspiService&) = delete;
  AtspiService& operator=(const AtspiService&) = delete;
  Element applicationElement(Pid pid) override;
  Element systemWideElement() override;
  AXStatus copyAttribute(const Element& e, const std::string& name, Value* out) override;
  AXStatus copyAttributes(const Element& e, std::span<const std::string> names, std::vector<Value>* out) override;
  AXStatus setAttribute(const Element& e, const std::string& name, const Value& value) override;
  AXStatus isAttributeSettable(const Element& e, const std::string& name, bool* settable) override;
  AXStatus attributeValueCount(const Element& e, const std::string& name, long long* count) override;
  AXStatus actionNames(const Element& e, std::vector<std::string>* out) override;
  AXStatus performAction(const Element& e, const std::string& action) override;
  AXStatus elementAtPosition(const Element& root, float x, float y, Element* out) override;
  AXStatus pidOf(const Element& e, Pid* out) override;
  AXStatus setMessagingTimeout(const Element& e, float seconds) override;
  /// Linux applications put their shortcuts on Control.
  bool commandKeyIsControl() override { return true; }
  bool isProcessTrusted() override;
  bool requestTrust() override;

 private:
  // Reading (atspi/service.cpp).
  int timeoutMs(const AtspiElement& el) const;
  /// Reads the facts `names` need, reusing what an earlier read of other
  /// attributes left; answers the element's status.
  AXStatus readNode(const AtspiElement& el, std::span<const std::string> names, Node** out);
  AXStatus nodeStatus(const Node& n) const;
  /// CannotComplete or InvalidUIElement when one of `fetches` failed so;
  /// Success otherwise (a missing interface only makes values absent).
  AXStatus failureOf(const Node& n, uint32_t fetches) const;
  /// Reads `fetches` of several objects together.
  void fetchMany(const std::vector<Node*>& nodes, uint32_t fetches, int timeoutMs);
  /// Live children, with the reads the walk will want of them already sent.
  std::vector<Element> childrenOf(const AtspiElement& el, Node& n, bool prefetch);
  std::vector<ObjectRef> liveChildren(Node& n, int timeoutMs);
  /// The index of the toolkit's "expand or contract" action.
  static std::optional<int32_t> expandActionOf(const Node& n);
  /// Expands or collapses through that action, when the state differs.
  AXStatus setExpanded(Node& n, bool expanded, int timeoutMs);
  /// Closes a showing menu through the control that owns it (a combo box).
  AXStatus cancelMenu(Node& menu, int timeoutMs);
  /// The first showing menu bar under the application, searched level by level.
  std::optional<ObjectRef> findMenuBar(Node& app, int timeoutMs);
  std::vector<ObjectRef> applications(int timeoutMs);
  std::optional<ObjectRef> windowOf(Node& n, int timeoutMs);
  std::optional<ObjectRef> collectionMatch(const ObjectRef& root, uint64_t states, std::optional<uint32_t> role,
                                           int timeoutMs);
  /// Where the application's own search would cost the square of its size
  /// (bulkDear_): the first object held of it that matches.
  std::optional<ObjectRef> heldMatch(const ObjectRef& root, uint64_t states, std::optional<uint32_t> role);
  bool parentIsMenuBar(Node& n, int timeoutMs);
  bool comboHasEntry(Node& n, int timeoutMs);
  NodeFacts factsOf(const AtspiElement& el, Node& n, int timeoutMs);
  std::optional<Pid> pidOfBus(const std::string& bus, int timeoutMs);
  /// The calls an application is read with, chosen on first contact from
  /// its toolkit (atspi/call_plan.h).
  const CallPlan& planOf(const std::string& bus, int timeoutMs);
  bool listsPopovers(const std::string& bus, int timeoutMs) { return planOf(bus, timeoutMs).listsPopovers; }
  bool windowRelativeFrames(const std::string& bus, int timeoutMs) {
    return planOf(bus, timeoutMs).windowRelativeFrames;
  }
  /// Sends the walk's reads for the children of nodes whose child lists
  /// have arrived, so that a level of the tree costs about one wait.
  void expandFrontier(int timeoutMs);
  /// Sends the walk's reads of a node listed under `listedUnder`, replacing
  /// facts from earlier reads.
  void readAhead(Node& k, const ObjectRef& listedUnder, int timeoutMs);
  /// The reads that need a node's role, interfaces or child count: sent as
  /// soon as those are known. A node whose child list goes out joins the frontier.
  void sendLaterReads(Node& k, int timeoutMs);
  /// Sends `fetches` of a node the walk reads ahead.
  void sendReads(Node& k, uint32_t fetches, int timeoutMs);
  /// Whether the node's extents lie wholly outside its window's.
  bool outsideItsWindow(const Node& k);
  /// Where `read` is a child of the long list whose later children wait,
  /// reads the next of them ahead.
  void readListedLater(const Node& read, int timeoutMs);
  /// Sends the record reads of nodes whose extents have arrived inside their window.
  void sendPlacedReads(int timeoutMs);
  /// Sends each action's reads for the action counts that have arrived.
  void sendArrivedActionReads(int timeoutMs);
  /// Drops every fact held (after a write or an action).
  void forgetAllFacts();
  /// After a write or an action on an application: where its events keep
  /// facts true, they stay, and the next read syncs with the events first;
  /// elsewhere every fact is dropped.
  void forgetAfterActing(const std::string& bus);

  // Facts kept across reads by the toolkit's events (atspi/kept_facts.cpp).
  /// Whether facts of this application held from earlier reads may serve:
  /// its toolkit's events are trusted and listened to, and every event it
  /// sent before a round trip at most kEventSyncSeconds ago has been
  /// applied. Applies the events that arrived; syncs when due.
  bool factsKept(const std::string& bus, int timeoutMs);
  /// The same, as the last sync left it (no calls, no events applied).
  bool factsKeptNow(const std::string& bus) const;
  /// Registers for the events (once; again a while after a refusal).
  bool listenToEvents(int timeoutMs);
  /// Applies the changes announced since the last call.
  void applyEvents();
  void applyEvent(const EventChange& change);
  /// Whether the object's states, already read, show it alive (not defunct).
  bool readAlive(const ObjectRef& object);
  /// Whether the object's parent, already read, is this one.
  bool parentReadAlready(const ObjectRef& object, const ObjectRef& parent);
  /// A round trip on every route the application's events come by.
  bool syncEvents(const std::string& bus, int timeoutMs);
  /// The first sync after the listeners were registered: waits while the
  /// application keeps announcing, up to kFirstSyncMostSeconds.
  bool awaitFirstSync(const std::string& bus, int timeoutMs);
  /// A wait on an application that did not answer in time.
  struct BusyWait {
    std::string bus;
    std::optional<Pid> pid;
    long long ticks = -1;  ///< its processor time when last looked at; -1: unreadable
    double start = 0;
    uint64_t heardAtStart = 0;
    uint64_t heardBefore = 0;  ///< events heard when the last try began
  };
  BusyWait startBusyWait(const std::string& bus, int timeoutMs);
  /// After a try that went unanswered: whether the application is busy
  /// (it announced objects or used the processor since the last try) rather
  /// than stopped or hung, and the wait is still within
  /// kFirstSyncMostSeconds and the read's own budget.
  bool stillWorthWaiting(BusyWait& wait);
  /// A build that kept the application from answering a whole wait
  /// foretells a cache listing dearer still: it is not taken.
  void noteBusyBuild(const BusyWait& wait);
  /// Reads the held windows' extents again: a window moved by the window
  /// manager moves everything in it, and toolkits need not announce it.
  void checkWindowsMoved(const std::string& bus, int timeoutMs);
  /// Stops serving held facts of this application.
  void distrust(const std::string& bus);

  // Writes of text (atspi/text_insertion.cpp).
  /// Puts UTF-8 text in at the object's caret, replacing its selection.
  AXStatus insertAtCaret(const ObjectRef& obj, const std::string& text, int timeoutMs);

  // Bulk facts (atspi/bulk.cpp).
  /// The application's snapshot that may serve `k`, taken anew when `k` was
  /// served by the last one; none where the toolkit's cache is not used.
  /// `listable`: the toolkit may list `k` (it lists no descendant of an
  /// object that manages its descendants, a list's rows).
  const BulkSnapshot* bulkFor(const Node& k, int timeoutMs, bool listable = true);
  /// Fills `k` from its application's snapshot; answers the fetches filled.
  uint32_t fillFromBulk(Node& k, int timeoutMs, bool listable = true);
  std::optional<platform::Rect> frameOf(const AtspiElement& el, Node& n, int timeoutMs);
  /// Where a window whose toolkit gives window-relative frames sits on the screen.
  std::optional<platform::Point> windowOriginOf(Pid pid, const Node& window);
  /// The X window that is this accessible window, matched by pid, frame and name.
  std::optional<X11WindowIdentity> windowIdentity(const AtspiElement& el, Node& n, int timeoutMs);

  // Attribute values (atspi/attributes.cpp).
  static uint32_t fetchesFor(const std::string& name);
  AXStatus valueFor(const AtspiElement& el, Node& n, const std::string& name, Value* out);
  AXStatus systemWideValue(const std::string& name, Value* out);
  AXStatus appValue(const AtspiElement& el, Node& n, const std::string& name, Value* out);

  NodeStore store_;
  std::map<std::string, float> appTimeout_;  ///< by bus name
  std::map<Pid, std::string> pidBus_;
  std::map<Pid, double> pidCheckedAt_;  ///< when pidBus_ was last confirmed
  std::map<std::string, Pid> busPid_;
  struct ChosenPlan {
    CallPlan plan;
    double chosenAt = 0;
    bool answered = false;  ///< the application named its toolkit
  };
  std::map<std::string, ChosenPlan> plans_;  ///< by bus name
  std::vector<ObjectRef> frontier_;         ///< child lists asked for by the walk, not yet expanded
  std::vector<ObjectRef> actionCounts_;     ///< action counts on the wire, their actions' reads not yet sent
  struct AwaitingPlace {
    ObjectRef object;
    uint32_t fetches;
  };
  std::deque<AwaitingPlace> awaitingPlace_;
  std::deque<std::pair<ObjectRef, ObjectRef>> listedLater_;  ///< (parent, child) of a long list, in order  ///< record reads waiting for the extents asked before them
  std::map<std::string, bool> barMenu_;         ///< by object key: a menu directly in a menu bar
  std::map<std::string, ObjectRef> windowCache_;
  std::map<std::string, BulkSnapshot> bulk_;  ///< by bus name
  std::map<std::string, double> bulkTakenAt_;  ///< by bus name: the last snapshot asked for
  std::map<std::string, size_t> bulkMisses_;   ///< by bus name: objects the snapshot lacked since taken
  uint64_t bulkGenerations_ = 0;
  std::set<std::string> bulkDear_;  ///< by bus name: its cache costs more than reading objects one by one

  const bool keepFacts_;
  struct KeptApplication {
    bool trusted = false;
    double syncedAt = -1e9;
    double retryAfter = -1e9;  ///< after a sync went unanswered
    bool everSynced = false;
  };
  std::map<std::string, KeptApplication> kept_;  ///< by bus name
  std::vector<EventChange> announced_;          ///< arrived, not yet applied
  std::map<std::string, std::array<int32_t, 4>> lastBounds_;  ///< by object key: as last announced
  /// Collection matches by bus, then by root and rule, while nothing was announced.
  std::map<std::string, std::map<std::string, std::optional<ObjectRef>>> collectionAnswers_;
  bool announcedOverflow_ = false;
  uint64_t heardSignals_ = 0;  ///< events heard from applications listened to
  enum class Listening { NotYet, Yes, Refused };
  Listening listening_ = Listening::NotYet;
  uint64_t handlerSerial_ = 0;  ///< the bus's handler serial when this service set its own
  double refusedAt_ = -1e9;
  struct WindowOrigin {
    double at = -1e9;
    Pid pid = 0;
    std::string title;
    int32_t width = 0, height = 0;
    std::optional<platform::Point> origin;
  };
  std::map<std::string, WindowOrigin> windowOrigins_;  ///< by window object key
  struct WindowIdentityMemo {
    double at = -1e9;
    Pid pid = 0;
    platform::Rect frame;
    std::string name;
    std::optional<X11WindowIdentity> identity;
  };
  std::map<std::string, WindowIdentityMemo> windowIdentities_;  ///< by window object key
};

/// Events are applied before held facts serve; one sent up to this long ago
/// may still be on its way, as a fresh read may miss a change that late.
inline constexpr double kEventSyncSeconds = 0.02;
/// Held facts serve at most this long after the last sync: while nothing
/// reads the connection, events might be dropped on the way.
inline constexpr double kKeptIdleSeconds = 60.0;
/// After a sync went unanswered, how long the application is read afresh.
inline constexpr double kSyncRetrySeconds = 2.0;
/// GTK 3's bridge builds its object cache, walking the whole tree, when the
/// first listener registers: about 11 s for 20,000 labels, all the while
/// announcing and answering nothing. Its first sync waits that long at most.
inline constexpr double kFirstSyncMostSeconds = 30.0;
/// GTK 3 lists a box's children in the square of their number (0.9 s for
/// 5,000, 24 s for 20,000), answering nothing else meanwhile: a longer list
/// is asked for only when the walk needs it, not ahead.
inline constexpr int kMostChildrenAhead = 1000;
/// More events than this between two reads: everything held is forgotten.
inline constexpr size_t kMostAnnounced = 50000;
/// After the registry refused the listeners, how long before asking again.
inline constexpr double kListenRetrySeconds = 10.0;
/// Where events keep a snapshot true, how soon one dropped by an event is
/// taken again (an announced change in every frame must not cost one a frame).
inline constexpr double kKeptBulkRenewSeconds = 0.25;

inline int timeoutOf(float seconds) {
  int ms = static_cast<int>(seconds * 1000.0f + 0.5f);
  return ms < 1 ? 1 : ms;
}

/// The installed window hooks (atspi/operations.cpp).
std::optional<platform::Point> windowOrigin(Pid pid, const std::string& title, int width, int height);
AXStatus raiseWindow(Pid pid, const std::string& title, const platform::Rect& frame);

/// The default wait of a call on an element without its own time-out.
inline constexpr float kDefaultTimeoutSeconds = 2.0f;

}  // namespace tamsel::linuxdesk
