/*
 * Holds the state of a simulated desktop and moves it through time. The constructor turns the
 * scene's specs into applications, one table of nodes indexed by NodeId, a name index and a
 * front-to-back window order. Effects run at once or wait in a queue that advance drains, and
 * change the model through the methods here. Nodes are marked dead rather than erased, so ids stay
 * valid as indexes and old handles stop resolving. Building nodes may move the table, so no
 * reference into it may be kept across a build.
 */
#include "platform/sim/desktop.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/sim/attribute_reads.h"
#include "platform/sim/effects.h"
#include "platform/sim/sim_element.h"

namespace tamsel::sim {
namespace {

// Distinguishes desktops, so a handle kept from an earlier desktop never
// names a node of a later one.
uint64_t nextSerial() {
  // Atomic, so desktops created on different threads still get different serials.
  static std::atomic<uint64_t> counter{1};
  return counter++;
}

bool isWindowRole(const std::string& role) { return role == "AXWindow"; }

}  // namespace

// Times are on the scene's uptime clock: with an uptime of 1000 and 30 idle seconds, the last
// input was at 970.
Desktop::Desktop(const Scene& scene)
    : scene_(scene),
      serial_(nextSerial()),
      now_(scene.uptime),
      lastInput_(scene.uptime - scene.idleSeconds),
      pointer_(scene.pointer),
      front_(scene.front) {
  // All applications are added before any tree is built, so the references passed to buildApp are
  // not moved by a growing list.
  for (const AppSpec& spec : scene_.apps) {
    App a;
    static_cast<AppFacts&>(a) = spec;
    apps_.push_back(a);
  }
  for (size_t i = 0; i < scene_.apps.size(); ++i) buildApp(scene_.apps[i], apps_[i]);
  // Waits until every tree exists, so an attribute in one application can name a node of a later
  // one.
  resolveRefsFrom(0);
  for (size_t i = 0; i < scene_.apps.size(); ++i) pickFocus(apps_[i], scene_.apps[i]);
  // Stacking: the front application's windows first, then scene order.
  std::vector<Pid> order;
  // With applications 10, 20, 30 and 20 in front, windows are stacked in the order 20, 10, 30.
  if (front_) order.push_back(*front_);
  for (const App& a : apps_)
    if (!front_ || a.pid != *front_) order.push_back(a.pid);
  for (Pid pid : order)
    for (NodeId w : windowsOf(pid)) zOrder_.push_back(w);
  for (const TimedEffects& t : scene_.timeline) {
    // Effects at zero or earlier become part of the starting state. Later ones are set from the
    // uptime: at 5 with an uptime of 100 means 105.
    if (t.at <= 0)
      for (const Effect& e : t.effects) apply(e);
    else
      pending_.push(Pending{now_ + t.at, seq_++, t.effects, 0, kNoNode});
  }
}

// Builds the application's tree (and status-item bar) for `a`.
void Desktop::buildApp(const AppSpec& spec, App& a) {
  a.root = build(spec.root, spec.pid, kNoNode);
  if (spec.extrasMenuBar) {
    // The bar has the root as parent but is not put among its children, so AXChildren does not
    // list it while climbing from it still reaches the root.
    NodeId extras = build(*spec.extrasMenuBar, spec.pid, a.root);
    nodes_[extras].extras = true;
    a.extras = extras;
  }
  // The tree of a terminated application is built but dead. Nodes are matched by pid, so a subtree
  // given another owner stays alive.
  if (spec.terminated) {
    for (Node& n : nodes_)
      if (n.pid == spec.pid) n.alive = false;
  }
}

void Desktop::pickFocus(App& a, const AppSpec& spec) {
  // An empty or unknown name gives kNoNode, which leaves the choice to the fallbacks in
  // readAttribute.
  auto pick = [&](const std::string& name) { return name.empty() ? kNoNode : find(name).value_or(kNoNode); };
  a.focused = pick(spec.focusedElement);
  a.focusedWindow = pick(spec.focusedWindow);
  a.mainWindow = pick(spec.mainWindow);
}

void Desktop::resolveRefsFrom(size_t firstNode) {
  // Starting at the first new node avoids going through the older ones again after a launch or an
  // addition.
  for (size_t i = firstNode; i < nodes_.size(); ++i) {
    for (auto& [key, v] : nodes_[i].attributes) resolveRefs(v);
    for (auto& [key, v] : nodes_[i].overrides) resolveRefs(v);
  }
}

void Desktop::launch(const AppSpec& spec) {
  // Launching a pid that is still running changes nothing, not even which application is in front.
  if (const App* running = app(spec.pid); running && !running->terminated) return;
  if (App* old = app(spec.pid)) {
    // The same pid again: the old tree stays dead, the facts are new.
    static_cast<AppFacts&>(*old) = spec;
    old->listed = true;
    old->extras = old->focused = old->focusedWindow = old->mainWindow = kNoNode;
  } else {
    App a;
    static_cast<AppFacts&>(a) = spec;
    apps_.push_back(a);
  }
  size_t first = nodes_.size();
  // Looked up only now, because adding to the list above may have moved its entries.
  App* a = app(spec.pid);
  buildApp(spec, *a);
  resolveRefsFrom(first);
  pickFocus(*a, spec);
  if (spec.terminated) return;
  auto windows = windowsOf(spec.pid);
  // The new windows go on top as a block, in tree order.
  zOrder_.insert(zOrder_.begin(), windows.begin(), windows.end());
  setFront(spec.pid);
}

bool Desktop::hungAt(NodeId id) const {
  const Node* n = node(id);
  if (!n) return false;
  if (const App* a = app(n->pid); a && a->hung) return true;
  // A shortcut that skips the climb while no node has ever been marked hung.
  if (!nodesMayHang_) return false;
  // A hung node also hangs everything below it.
  for (NodeId cur = id; cur != kNoNode; cur = nodes_[cur].parent)
    if (nodes_[cur].hung) return true;
  return false;
}

double Desktop::costAt(NodeId id) const {
  const Node* n = node(id);
  if (!n) return 0;
  // The nearest cost wins: in a window costing 0.2, a button with its own 0.05 costs 0.05 and its
  // siblings 0.2. An explicit 0 counts as a cost and ends the climb.
  for (NodeId cur = nodesMayCost_ ? id : kNoNode; cur != kNoNode; cur = nodes_[cur].parent)
    if (nodes_[cur].cost) return *nodes_[cur].cost;
  const App* a = app(n->pid);
  return a ? a->callCost : 0;
}

NodeId Desktop::build(const NodeSpec& spec, Pid pid, NodeId parent) {
  // The new owner holds for the whole subtree, unless a node further down names another.
  if (spec.ownerPid) pid = *spec.ownerPid;
  // The id is the node's index in the table, so a node must be appended before its children are
  // built.
  NodeId id = static_cast<NodeId>(nodes_.size());
  {
    Node n;
    n.id = id;
    n.pid = pid;
    n.parent = parent;
    n.name = spec.name;
    n.role = spec.role;
    n.subrole = spec.subrole;
    n.attributes = spec.attributes;
    n.frame = spec.frame;
    n.windowNumber = spec.windowNumber;
    n.settable = spec.settable;
    n.actions = spec.actions;
    n.readErrors = spec.readErrors;
    n.actionErrors = spec.actionErrors;
    n.writeRules = spec.writeRules;
    n.onAction = spec.onAction;
    n.onWrite = spec.onWrite;
    n.overrides = spec.overrides;
    n.cost = spec.cost;
    n.hung = spec.hung;
    nodesMayHang_ = nodesMayHang_ || n.hung;
    nodesMayCost_ = nodesMayCost_ || n.cost.has_value();
    n.pidError = spec.pidError;
    n.scrollRange = spec.scrollRange;
    nodes_.push_back(std::move(n));
  }
  // If a name is used twice, the node built last takes it.
  if (!spec.name.empty()) names_[spec.name] = id;
  // Collected locally and stored by index afterwards, since each recursive build may move the
  // table.
  std::vector<NodeId> kids;
  kids.reserve(spec.children.size());
  for (const NodeSpec& c : spec.children) kids.push_back(build(c, pid, id));
  nodes_[id].children = std::move(kids);
  return id;
}

void Desktop::resolveRefs(Value& v) {
  if (auto* e = v.asElement()) {
    if (auto* r = e->as<NameRef>()) {
      auto id = find(r->name);
      // A name becomes a handle once, and later changes to the name index do not affect it. An
      // unknown name becomes an error box, which reads then return as their status.
      v = id ? Value(element(*id)) : Value(AXStatus::InvalidUIElement);
    }
    return;
  }
  if (v.isArray()) {
    // The array is copied, resolved item by item, nested arrays included, and put back whole.
    Value::Array copy = *v.asArray();
    for (Value& item : copy) resolveRefs(item);
    v = Value(std::move(copy));
  }
}

// ---- Time ----

void Desktop::advance(double seconds) {
  // A zero or negative step runs what is already due and never turns the clock back.
  if (seconds > 0)
    runDue(now_ + seconds);
  else
    runDue(now_);
}

void Desktop::runDue(double until) {
  while (!pending_.empty() && pending_.top().time <= until) {
    // Copied and removed before its effects run, because they may queue more entries.
    Pending p = pending_.top();
    pending_.pop();
    // The clock stands at the entry's own time while it runs. Advancing 5 from 10, an effect due
    // at 12 that schedules another after 2 has it run at 14 in this same loop, and the clock ends
    // at 15.
    now_ = std::max(now_, p.time);
    for (const Effect& e : p.effects) apply(e, p.pid, p.self);
  }
  now_ = std::max(now_, until);
}

void Desktop::schedule(double delay, std::vector<Effect> effects, Pid pid, NodeId self) {
  // Runs inside the caller, ahead of anything queued, so callers must expect the model to change
  // during this call.
  if (delay <= 0) {
    for (const Effect& e : effects) apply(e, pid, self);
    return;
  }
  pending_.push(Pending{now_ + delay, seq_++, std::move(effects), pid, self});
}

void Desktop::apply(const Effect& e, Pid pid, NodeId self) { applyEffect(*this, e, pid, self); }

// ---- Changes to the model ----

void Desktop::addChildren(NodeId parent, const std::vector<NodeSpec>& specs) {
  // Copied out, since building the children may move the parent node.
  Pid owner = nodes_[parent].pid;
  size_t firstNew = nodes_.size();
  for (const NodeSpec& spec : specs) {
    NodeId id = build(spec, owner, parent);
    nodes_[parent].children.push_back(id);
    // Each window goes in front of the one before, so adding A then B leaves B on top. Only the
    // specs at the top level are stacked, not windows nested inside them.
    if (isWindowRole(spec.role)) zOrder_.insert(zOrder_.begin(), id);
  }
  resolveRefsFrom(firstNew);
}

void Desktop::removeSubtree(NodeId id) {
  Node& n = nodes_[id];
  if (n.parent != kNoNode) {
    auto& siblings = nodes_[n.parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
  }
  std::vector<NodeId> stack{id};
  while (!stack.empty()) {
    // This reference holds for the whole pass, as nothing here adds nodes.
    Node& c = nodes_[stack.back()];
    stack.pop_back();
    c.alive = false;
    if (!c.name.empty()) {
      auto it = names_.find(c.name);
      // The name may have passed to a newer node, which must keep it.
      if (it != names_.end() && it->second == c.id) names_.erase(it);
    }
    zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), c.id), zOrder_.end());
    // Looked up for each node, because parts of the subtree may belong to another application.
    // Clearing the ids lets reads fall back to another window.
    if (App* a = app(c.pid)) {
      if (a->focused == c.id) a->focused = kNoNode;
      if (a->focusedWindow == c.id) a->focusedWindow = kNoNode;
      if (a->mainWindow == c.id) a->mainWindow = kNoNode;
    }
    stack.insert(stack.end(), c.children.begin(), c.children.end());
  }
}

// ---- Handles and lookup ----

platform::Element Desktop::element(const std::string& nodeName) {
  auto id = find(nodeName);
  return id ? element(*id) : platform::Element();
}

platform::Element Desktop::element(NodeId id) {
  const Node* n = node(id);
  // The handle carries the desktop's serial and the id, not a pointer, so it outlasts the node;
  // resolve decides whether it still means something.
  return platform::Element(std::make_shared<SimElement>(serial_, SimElement::Kind::Node, id, n ? n->pid : 0));
}

platform::Element Desktop::applicationElement(Pid pid) {
  if (App* a = app(pid)) return element(a->root);
  // An unknown pid still gets a handle, of a kind that resolve refuses and that keeps the pid.
  return platform::Element(std::make_shared<SimElement>(serial_, SimElement::Kind::MissingApp, kNoNode, pid));
}

platform::Element Desktop::systemWideElement() {
  return platform::Element(std::make_shared<SimElement>(serial_, SimElement::Kind::SystemWide, kNoNode, 0));
}

Node* Desktop::resolve(const platform::Element& e) {
  auto* s = e.as<SimElement>();
  // The serial is compared before the id is used, as the same id in another desktop is a different
  // node.
  if (!s || s->serial != serial_ || s->kind != SimElement::Kind::Node) return nullptr;
  Node* n = node(s->node);
  return n && n->alive ? n : nullptr;
}

bool Desktop::isSystemWide(const platform::Element& e) const {
  auto* s = e.as<SimElement>();
  return s && s->serial == serial_ && s->kind == SimElement::Kind::SystemWide;
}

std::optional<NodeId> Desktop::find(const std::string& nodeName) const {
  auto it = names_.find(nodeName);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

Node* Desktop::node(const std::string& nodeName) {
  auto id = find(nodeName);
  return id ? node(*id) : nullptr;
}

App* Desktop::app(Pid pid) {
  // The pointer is good until the list of applications grows, which launch can cause.
  for (App& a : apps_)
    if (a.pid == pid) return &a;
  return nullptr;
}

const App* Desktop::app(Pid pid) const {
  for (const App& a : apps_)
    if (a.pid == pid) return &a;
  return nullptr;
}

std::optional<Value> Desktop::attribute(const std::string& nodeName, const std::string& attr) {
  auto id = find(nodeName);
  if (!id) return std::nullopt;
  Value v;
  // Goes through the full read, scripted errors and overrides included; any failure becomes an
  // empty result and its status is dropped.
  if (readAttribute(*this, *id, attr, &v) != AXStatus::Success) return std::nullopt;
  return v;
}

bool Desktop::exists(const std::string& nodeName) const { return find(nodeName).has_value(); }

// ---- Runtime scripting ----

void Desktop::setAttribute(const std::string& nodeName, const std::string& attr, Value v) {
  apply(setAttr(nodeName, attr, std::move(v)));
}

void Desktop::setHung(Pid pid, bool hung) {
  if (App* a = app(pid)) a->hung = hung;
}

void Desktop::setBatchFails(Pid pid, bool fails) {
  if (App* a = app(pid)) a->batchFails = fails;
}

void Desktop::setCallCost(Pid pid, double seconds) {
  if (App* a = app(pid)) a->callCost = seconds;
}

void Desktop::setSubtreeHung(NodeId id, bool hung) {
  if (Node* n = node(id); n && n->alive) n->hung = hung;
  // The flag is only ever raised: clearing one node must not hide another that is still hung.
  nodesMayHang_ = nodesMayHang_ || hung;
}

void Desktop::setSubtreeCost(NodeId id, double seconds) {
  if (Node* n = node(id); n && n->alive) n->cost = seconds;
  nodesMayCost_ = true;
}

void Desktop::addExtraWindow(const ExtraWindow& window, bool front) {
  (front ? scene_.frontWindows : scene_.extraWindows).push_back(window);
}

// Takes every window with this number out of both lists, in this desktop's own copy of the scene.
void Desktop::removeExtraWindows(int64_t number) {
  for (auto* list : {&scene_.frontWindows, &scene_.extraWindows})
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](const ExtraWindow& w) { return w.info.number == number; }),
                list->end());
}

void Desktop::quit(Pid pid) {
  App* a = app(pid);
  if (!a || a->terminated) return;
  a->terminated = true;
  a->listed = false;
  // Matched by owner, so nodes of another pid inside this tree live on.
  for (Node& n : nodes_)
    if (n.pid == pid) n.alive = false;
  zOrder_.erase(
      std::remove_if(zOrder_.begin(), zOrder_.end(), [&](NodeId w) { return nodes_[w].pid == pid; }),
      zOrder_.end());
  if (front_ == pid) {
    front_.reset();
    // The owner of the topmost window left comes to the front. With no window left there is no
    // front application, and the record carries pid 0.
    for (NodeId w : zOrder_) {
      front_ = nodes_[w].pid;
      break;
    }
    InputRecord r;
    r.kind = InputRecord::Kind::Front;
    r.time = now_;
    r.pid = front_.value_or(0);
    log(std::move(r));
  }
}

void Desktop::setFront(std::optional<Pid> pid) {
  if (pid) {
    App* a = app(*pid);
    // An unknown or terminated application cannot come to the front; the call is ignored and not
    // logged.
    if (!a || a->terminated) return;
  }
  if (front_ != pid) {
    InputRecord r;
    r.kind = InputRecord::Kind::Front;
    r.time = now_;
    r.pid = pid.value_or(0);
    log(std::move(r));
  }
  front_ = pid;
  if (!pid) return;
  // Brings the application's windows forward without reordering either group: A1 B1 A2 B2 with B
  // in front becomes B1 B2 A1 A2.
  std::stable_partition(zOrder_.begin(), zOrder_.end(), [&](NodeId w) { return nodes_[w].pid == *pid; });
}

bool Desktop::takeEvent() {
  // No limit set means events always pass. A limit of 2 lets two through and refuses the third.
  if (!eventsLeft) return true;
  if (*eventsLeft == 0) return false;
  --*eventsLeft;
  return true;
}

void Desktop::focusNode(NodeId id) {
  Node* n = node(id);
  if (!n || !n->alive) return;
  App* a = app(n->pid);
  if (!a) return;
  // The old flag is cleared before the new one is set, so focusing the same node again still ends
  // with true. Nodes that store no flag do not gain one.
  if (a->focused != kNoNode && nodes_[a->focused].attributes.count("AXFocused"))
    nodes_[a->focused].attributes["AXFocused"] = false;
  a->focused = id;
  if (n->attributes.count("AXFocused")) n->attributes["AXFocused"] = true;
  NodeId w = windowOf(id);
  // Focus outside any window leaves the focused window as it was.
  if (w != kNoNode) a->focusedWindow = w;
}

// ---- Windows ----

NodeId Desktop::windowOf(NodeId id) const {
  for (NodeId cur = id; cur != kNoNode; cur = nodes_[cur].parent)
    if (isWindowRole(nodes_[cur].role)) return cur;
  return kNoNode;
}

std::vector<NodeId> Desktop::windowsOf(Pid pid) const {
  std::vector<NodeId> out;
  for (const App& a : apps_) {
    if (a.pid != pid || a.root == kNoNode) continue;
    // Only direct children of the root count, in tree order rather than stacking order.
    for (NodeId c : nodes_[a.root].children)
      if (nodes_[c].alive && isWindowRole(nodes_[c].role)) out.push_back(c);
  }
  return out;
}

std::vector<NodeId> Desktop::windowOrder() const {
  std::vector<NodeId> out;
  for (NodeId w : zOrder_)
    if (nodes_[w].alive && nodes_[w].windowNumber) out.push_back(w);
  return out;
}

void Desktop::raiseWindow(NodeId window) {
  auto it = std::find(zOrder_.begin(), zOrder_.end(), window);
  // Moves the one window to the top and keeps the rest in order: A B C with C raised becomes C A
  // B. Which application is in front does not change.
  if (it != zOrder_.end()) std::rotate(zOrder_.begin(), it, it + 1);
  if (App* a = app(nodes_[window].pid)) {
    a->focusedWindow = window;
    a->mainWindow = window;
  }
}

// ---- Logs ----

std::vector<Received> Desktop::actions() const {
  std::vector<Received> out;
  for (const Received& r : received_)
    if (r.kind == Received::Kind::Action) out.push_back(r);
  return out;
}

std::vector<Received> Desktop::writes() const {
  std::vector<Received> out;
  for (const Received& r : received_)
    if (r.kind == Received::Kind::Write) out.push_back(r);
  return out;
}

void Desktop::clearLogs() {
  // Empties the records alone; the model, the clock and the queued effects stay as they are.
  received_.clear();
  events_.clear();
  timeouts_.clear();
}

}  // namespace tamsel::sim
