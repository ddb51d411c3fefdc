/*
 * Builds the parts of a scene's script: effects, behaviours and references to nodes by name. Each
 * effect shorthand starts from make, which sets the kind and target, then fills in just the fields
 * that kind needs and leaves the rest at their defaults. Nothing touches a desktop here; the
 * results are plain data that a Desktop applies later.
 */
#include "platform/sim/scene.h"

#include <algorithm>
#include <memory>

#include "platform/sim/sim_element.h"

namespace tamsel::sim {

// Performing an action checks the offered list before its behaviours, so the name must be in both.
// Calling this twice for one action offers it once but keeps both behaviours, since onAction is a
// multimap.
NodeSpec& NodeSpec::on(const std::string& a, Behaviour b) {
  if (std::find(actions.begin(), actions.end(), a) == actions.end()) actions.push_back(a);
  onAction.emplace(a, std::move(b));
  return *this;
}

// The element holds only a name, so a scene can point at a node that is described later or not yet
// built.
Value ref(const std::string& nodeName) {
  return Value(platform::Element(std::make_shared<NameRef>(nodeName)));
}

namespace {
Effect make(Effect::Kind kind, std::string target) {
  Effect e;
  e.kind = kind;
  e.target = std::move(target);
  return e;
}
}  // namespace

Effect setAttr(std::string target, std::string attribute, Value value) {
  Effect e = make(Effect::Kind::SetAttribute, std::move(target));
  e.attribute = std::move(attribute);
  e.value = std::move(value);
  return e;
}

Effect removeAttr(std::string target, std::string attribute) {
  Effect e = make(Effect::Kind::RemoveAttribute, std::move(target));
  e.attribute = std::move(attribute);
  return e;
}

Effect addNodes(std::string parent, std::vector<NodeSpec> nodes) {
  Effect e = make(Effect::Kind::AddNodes, std::move(parent));
  e.nodes = std::move(nodes);
  return e;
}

Effect removeNode(std::string target) { return make(Effect::Kind::RemoveNode, std::move(target)); }

// Opening a menu is just giving its node a sized frame; closeMenu undoes it by clearing the frame,
// and the node itself stays in the tree.
Effect openMenu(std::string target, Rect frame) {
  Effect e = make(Effect::Kind::SetFrame, std::move(target));
  e.frame = frame;
  return e;
}

Effect closeMenu(std::string target) { return make(Effect::Kind::ClearFrame, std::move(target)); }

Effect shiftFrames(std::string target, double dx, double dy) {
  Effect e = make(Effect::Kind::ShiftFrames, std::move(target));
  e.delta = {dx, dy};
  return e;
}

Effect focus(std::string target) { return make(Effect::Kind::Focus, std::move(target)); }

// The target stays empty because the pid picks the application.
Effect activate(Pid pid) {
  Effect e = make(Effect::Kind::Activate, "");
  e.pid = pid;
  return e;
}

Effect quit(Pid pid) {
  Effect e = make(Effect::Kind::Quit, "");
  e.pid = pid;
  return e;
}

Effect setError(std::string target, std::string attribute, AXStatus status) {
  Effect e = make(Effect::Kind::SetError, std::move(target));
  e.attribute = std::move(attribute);
  e.status = status;
  return e;
}

Effect clearError(std::string target, std::string attribute) {
  Effect e = make(Effect::Kind::ClearError, std::move(target));
  e.attribute = std::move(attribute);
  return e;
}

Effect setHung(Pid pid, bool hung) {
  Effect e = make(Effect::Kind::SetHung, "");
  e.pid = pid;
  e.flag = hung;
  return e;
}

// Shares its kind with setHung: this one names a node and leaves pid at 0, the other gives a pid
// and an empty target.
Effect hangNode(std::string target, bool hung) {
  Effect e = make(Effect::Kind::SetHung, std::move(target));
  e.flag = hung;
  return e;
}

Effect setCost(Pid pid, double seconds) {
  Effect e = make(Effect::Kind::SetCost, "");
  e.pid = pid;
  e.seconds = seconds;
  return e;
}

Effect launch(AppSpec app) {
  Effect e = make(Effect::Kind::Launch, "");
  // The pid is copied before app is moved from on the next line.
  e.pid = app.pid;
  e.app.push_back(std::move(app));
  return e;
}

Effect addWindow(ExtraWindow window, bool front) {
  Effect e = make(Effect::Kind::AddWindow, "");
  e.window.push_back(std::move(window));
  e.front = front;
  return e;
}

Effect removeWindow(int64_t number) {
  Effect e = make(Effect::Kind::RemoveWindow, "");
  e.number = number;
  return e;
}

// A delay of 0 makes the effects apply at once, within the triggering call.
Behaviour after(double delay, std::vector<Effect> effects) { return Behaviour{delay, std::move(effects)}; }

}  // namespace tamsel::sim
