#pragma once

// The live simulated desktop: the model every simulated service answers
// from, its virtual clock, its pending scripted effects and its logs.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/element.h"
#include "platform/input_events.h"
#include "platform/sim/scene.h"

namespace tamsel::sim {

using NodeId = uint32_t;
constexpr NodeId kNoNode = UINT32_MAX;

/// One node of the live model. Ids are never reused, so a removed node stays
/// removed for every handle that still names it.
struct Node {
  // What every call reads comes first, so a call touches few cache lines.
  NodeId id = kNoNode;
  Pid pid = 0;
  NodeId parent = kNoNode;
  bool alive = true;
  bool extras = false;  ///< the status-item bar: not among the app's children
  bool hung = false;
  std::optional<double> cost;
  std::map<std::string, AXStatus> readErrors;
  std::map<std::string, Value> overrides;
  std::string role;
  std::optional<std::string> subrole;
  std::optional<Rect> frame;
  std::vector<NodeId> children;
  std::map<std::string, Value> attributes;
  std::vector<std::string> actions;
  std::string name;
  std::optional<int64_t> windowNumber;
  std::set<std::string> settable;
  std::map<std::string, AXStatus> actionErrors;
  std::map<std::string, WriteRule> writeRules;
  std::multimap<std::string, Behaviour> onAction;
  std::multimap<std::string, Behaviour> onWrite;
  std::optional<AXStatus> pidError;
  std::optional<double> scrollRange;
};

/// One application of the live model: its scene's facts, as they change.
struct App : AppFacts {
  NodeId root = kNoNode;
  NodeId extras = kNoNode;
  NodeId focused = kNoNode;
  NodeId focusedWindow = kNoNode;
  NodeId mainWindow = kNoNode;
  double defaultTimeout = 0;  ///< set on the application element; 0 = none
  bool listed = true;         ///< among the running applications
};

/// A write or an action the desktop received, whatever its answer.
struct Received {
  enum class Kind { Action, Write };
  Kind kind = Kind::Action;
  double time = 0;
  Pid pid = 0;
  NodeId node = kNoNode;
  std::string nodeName;  ///< scene name, or "" for an unnamed node
  std::string name;      ///< action or attribute
  Value value;           ///< written value (secure fields' values are kept too)
  AXStatus status = AXStatus::Success;
};

/// A posted input event, or a change of the front application.
struct InputRecord {
  /// Activate: the helper asked for `pid` to come to the front (effect: its
  /// name when it did, "" when refused). Front: the front application moved
  /// to `pid`, by whatever cause (0: no front application).
  enum class Kind { Key, Mouse, Scroll, Warp, Activate, Front };
  Kind kind = Kind::Key;
  double time = 0;
  Pid pid = 0;  ///< key events: the process it was posted to
  platform::KeyEvent key;
  platform::MouseEvent mouse;
  Point location;  ///< scroll and warp
  int32_t lines = 0;
  /// What the event did: the node a click pressed, a scroll moved, typed
  /// text landed in (scene name, or "#id" when unnamed); "" for nothing.
  std::string effect;
};

/// A messaging time-out that was set.
struct TimeoutRecord {
  double time = 0;
  Pid pid = 0;  ///< 0 for the system-wide element
  NodeId node = kNoNode;
  std::string nodeName;
  bool application = false;  ///< set on an application element
  float seconds = 0;
};

/// The default messaging time-out when none was set.
constexpr double kDefaultMessagingTimeout = 6.0;
/// Points a scroll line moves content.
constexpr double kScrollLinePoints = 10.0;
/// Fixed wall-clock epoch: wallTime = this + uptime.
constexpr double kWallEpoch = 1767225600.0;

class Desktop {
 public:
  explicit Desktop(const Scene& scene);
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // ---- Time ----
  double now() const { return now_; }
  /// Moves virtual time on, applying every effect that falls due on the way.
  void advance(double seconds);
  /// Effects after `delay`; 0 applies them at once. `pid` is the app of the
  /// node they were scripted on, `self` that node (for empty targets).
  void schedule(double delay, std::vector<Effect> effects, Pid pid = 0, NodeId self = kNoNode);
  /// One effect now (effects.h says what each does).
  void apply(const Effect& effect, Pid pid = 0, NodeId self = kNoNode);
  size_t pendingEffects() const { return pending_.size(); }

  // ---- Handles and lookup ----
  /// A fresh element handle for a named node (null when no such node).
  platform::Element element(const std::string& nodeName);
  platform::Element element(NodeId id);
  platform::Element applicationElement(Pid pid);
  platform::Element systemWideElement();
  /// The node behind a handle, when it belongs to this desktop and lives.
  Node* resolve(const platform::Element& e);
  bool isSystemWide(const platform::Element& e) const;
  std::optional<NodeId> find(const std::string& nodeName) const;
  Node* node(NodeId id) { return id < nodes_.size() ? &nodes_[id] : nullptr; }
  const Node* node(NodeId id) const { return id < nodes_.size() ? &nodes_[id] : nullptr; }
  Node* node(const std::string& nodeName);
  App* app(Pid pid);
  const App* app(Pid pid) const;
  /// Launched applications join at the end; references stay valid.
  const std::deque<App>& apps() const { return apps_; }
  uint64_t serial() const { return serial_; }

  // ---- Model reads for tests (no cost, never hang) ----
  /// An attribute as a call would answer it, derived ones included.
  std::optional<Value> attribute(const std::string& nodeName, const std::string& attr);
  bool exists(const std::string& nodeName) const;

  // ---- Runtime scripting ----
  void setAttribute(const std::string& nodeName, const std::string& attr, Value v);
  void setHung(Pid pid, bool hung);
  void setBatchFails(Pid pid, bool fails);
  void setCallCost(Pid pid, double seconds);
  void quit(Pid pid);
  void setFront(std::optional<Pid> pid);
  void focusNode(NodeId id);
  /// Starts an application that was not running: listed, its windows in
  /// front, the front application. Nothing when the pid is still running.
  void launch(const AppSpec& spec);
  /// Whether calls on this node wait out their time-out: its application
  /// or the node or one of its ancestors hangs.
  bool hungAt(NodeId id) const;
  /// Virtual seconds one call on this node costs: the nearest node's own
  /// cost on the way to the root, else the application's.
  double costAt(NodeId id) const;
  /// Time-out set on the system-wide element: every app's fallback; 0 = none.
  double globalTimeout = 0;

  // ---- Changes to the model, as effects make them ----
  /// Element values naming a scene node become its handle (an invalid-element
  /// error box when there is no such node).
  void resolveRefs(Value& v);
  /// New children at the end of `parent`'s (a living node), owned by its
  /// process; new windows go in front.
  void addChildren(NodeId parent, const std::vector<NodeSpec>& specs);
  /// The node and its subtree die; focus and windows that named them forget them.
  void removeSubtree(NodeId id);
  /// A living node's subtree hangs or recovers; nothing for other ids.
  void setSubtreeHung(NodeId id, bool hung);
  /// Calls on a living node's subtree cost `seconds`; nothing for other ids.
  void setSubtreeCost(NodeId id, double seconds);
  /// A window-list entry beside the applications' windows.
  void addExtraWindow(const ExtraWindow& window, bool front);
  /// The extra window-list entries numbered `number` leave the list.
  void removeExtraWindows(int64_t number);

  // ---- Windows ----
  NodeId windowOf(NodeId id) const;  ///< nearest window ancestor (itself included)
  std::vector<NodeId> windowsOf(Pid pid) const;
  /// Windows with a number, front to back across applications.
  std::vector<NodeId> windowOrder() const;
  /// Every window, numbered or not, living or not, front first.
  const std::vector<NodeId>& stacking() const { return zOrder_; }
  void raiseWindow(NodeId window);

  // ---- State ----
  std::optional<Pid> front() const { return front_; }
  Point pointer() const { return pointer_; }
  void setPointer(Point p) { pointer_ = p; }
  double lastInput() const { return lastInput_; }
  void noteInput() { lastInput_ = now_; }
  /// Input events that can still be made; none: no limit. Posting past it
  /// fails as when the platform cannot create an event.
  std::optional<size_t> eventsLeft;
  /// Takes one event from `eventsLeft`; false when none is left.
  bool takeEvent();
  const Scene& scene() const { return scene_; }

  // ---- Logs ----
  const std::vector<Received>& received() const { return received_; }
  std::vector<Received> actions() const;
  std::vector<Received> writes() const;
  const std::vector<InputRecord>& events() const { return events_; }
  const std::vector<TimeoutRecord>& timeouts() const { return timeouts_; }
  void clearLogs();
  void log(Received r) { received_.push_back(std::move(r)); }
  void log(InputRecord r) { events_.push_back(std::move(r)); }
  void log(TimeoutRecord r) { timeouts_.push_back(std::move(r)); }

 private:
  struct Pending {
    double time;
    uint64_t seq;
    std::vector<Effect> effects;
    Pid pid;
    NodeId self;
    bool operator>(const Pending& o) const { return time != o.time ? time > o.time : seq > o.seq; }
  };

  NodeId build(const NodeSpec& spec, Pid pid, NodeId parent);
  void resolveRefsFrom(size_t firstNode);
  void buildApp(const AppSpec& spec, App& a);
  void pickFocus(App& a, const AppSpec& spec);
  void runDue(double until);

  Scene scene_;
  uint64_t serial_;
  double now_;
  double lastInput_;
  Point pointer_;
  std::optional<Pid> front_;
  std::vector<Node> nodes_;
  std::deque<App> apps_;
  std::unordered_map<std::string, NodeId> names_;
  std::vector<NodeId> zOrder_;  ///< windows, front first
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> pending_;
  uint64_t seq_ = 0;
  std::vector<Received> received_;
  std::vector<InputRecord> events_;
  std::vector<TimeoutRecord> timeouts_;
  // Whether some node ever hung or had a cost of its own: until then no call
  // needs to walk its node's ancestors to find out.
  bool nodesMayHang_ = false;
  bool nodesMayCost_ = false;
};

}  // namespace tamsel::sim
