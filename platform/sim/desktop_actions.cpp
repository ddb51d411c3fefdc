/*
 * Answers actions and attribute writes on a node, and finds the node under a point. An action or
 * write is checked against the node's scripted errors and rules, then changes the model and hands
 * scripted behaviours to runBehaviours, which schedules them on the virtual clock. Plain writes go
 * through the same effects that scripts use. Node ids must be valid, since nodes_ is indexed
 * without a check.
 */
#include <algorithm>

#include "platform/sim/desktop.h"
#include "platform/sim/text_edit.h"

namespace tamsel::sim {
namespace {

bool isToggle(const Node& n) {
  return n.role == "AXCheckBox" || n.role == "AXRadioButton" || n.subrole == "AXSwitch";
}

bool truthy(const Value& v) { return v.number().value_or(0) != 0; }

}  // namespace

AXStatus Desktop::performAction(NodeId id, const std::string& action) {
  Node& n = nodes_[id];
  // A scripted error wins even when the node does not offer the action, and no behaviour runs.
  if (auto it = n.actionErrors.find(action); it != n.actionErrors.end()) return it->second;
  if (std::find(n.actions.begin(), n.actions.end(), action) == n.actions.end())
    return AXStatus::ActionUnsupported;
  // Scripted behaviours replace the built-in response: a checkbox with a scripted AXPress does not
  // also flip by itself.
  if (n.onAction.count(action)) {
    runBehaviours(id, n.onAction, action);
    return AXStatus::Success;
  }
  // What a person expects of an unscripted action.
  if (action == "AXRaise" && n.role == "AXWindow") {
    raiseWindow(id);
  } else if (action == "AXCancel" && n.role == "AXMenu") {
    closeOpenMenu(id);
  } else if (action == "AXPress" && isToggle(n)) {
    auto it = n.attributes.find("AXValue");
    if (it != n.attributes.end() && it->second.number()) {
      bool on = truthy(it->second);
      // A radio button stays at 1 when pressed again, while other toggles flip: 0 gives 1, and 1
      // or 2 gives 0.
      it->second = Value(static_cast<int64_t>(n.role == "AXRadioButton" ? 1 : !on));
    }
  }
  return AXStatus::Success;
}

void Desktop::closeOpenMenu(NodeId id) {
  apply(closeMenu(""), nodes_[id].pid, id);
  // A parent without AXSelected is left without one.
  NodeId parent = nodes_[id].parent;
  if (parent != kNoNode && nodes_[parent].attributes.count("AXSelected"))
    nodes_[parent].attributes["AXSelected"] = false;
}

AXStatus Desktop::writeAttribute(NodeId id, const std::string& attr, const Value& value) {
  Node& n = nodes_[id];
  if (!n.settable.count(attr)) return AXStatus::AttributeUnsupported;
  WriteRule rule;
  if (auto it = n.writeRules.find(attr); it != n.writeRules.end()) rule = it->second;
  if (rule.mode == WriteMode::Refuse) return rule.status;
  if (rule.mode == WriteMode::Apply) applyWrite(id, attr, value);
  // An Ignore rule gets here too: the value stays as it was, yet the behaviours run and the write
  // answers success.
  runBehaviours(id, nodes_[id].onWrite, attr);
  return AXStatus::Success;
}

void Desktop::applyWrite(NodeId id, const std::string& attr, const Value& value) {
  Node& n = nodes_[id];
  App* a = app(n.pid);
  if (attr == "AXFocused") {
    // Writing false does not take the focus away; nothing changes.
    if (truthy(value)) focusNode(id);
  } else if (attr == "AXMain") {
    if (truthy(value)) raiseWindow(id);
  } else if (attr == "AXFrontmost" && a && a->root == id) {
    if (truthy(value)) setFront(n.pid);
  } else if (attr == "AXSelectedText" && value.asString()) {
    insertAtSelection(n, toUtf16(*value.asString()));
  } else {
    // Going through the effect puts position and size writes into the node's frame, where hit
    // tests look.
    apply(setAttr("", attr, value), n.pid, id);
  }
}

void Desktop::runBehaviours(NodeId id, const std::multimap<std::string, Behaviour>& table,
                            const std::string& key) {
  // Copy first: an effect may add nodes, which moves the table.
  std::vector<Behaviour> todo;
  // Behaviours under one key come out in the order they were inserted.
  auto [lo, hi] = table.equal_range(key);
  for (auto it = lo; it != hi; ++it) todo.push_back(it->second);
  Pid pid = nodes_[id].pid;
  for (Behaviour& b : todo) schedule(b.delay, std::move(b.effects), pid, id);
}

NodeId Desktop::hitDesktop(Point p) const {
  if (front_) {
    if (const App* a = app(*front_); a && a->root != kNoNode) {
      for (NodeId c : nodes_[a->root].children)
        if (nodes_[c].role == "AXMenuBar") {
          NodeId hit = hitTest(c, p);
          if (hit != kNoNode) return hit;
        }
    }
  }
  // Every window on screen, numbered or not: the system answers for what
  // is drawn there, not for what the window list shows.
  for (NodeId w : zOrder_) {
    // The stacking order can still hold windows that have died.
    if (!nodes_[w].alive) continue;
    NodeId hit = hitTest(w, p);
    if (hit != kNoNode) return hit;
  }
  return kNoNode;
}

NodeId Desktop::hitApp(Pid pid, Point p) const {
  const App* a = app(pid);
  if (!a || a->root == kNoNode) return kNoNode;
  for (NodeId c : nodes_[a->root].children)
    if (nodes_[c].role == "AXMenuBar") {
      NodeId hit = hitTest(c, p);
      if (hit != kNoNode) return hit;
    }
  for (NodeId w : windowOrder())
    if (nodes_[w].pid == pid) {
      NodeId hit = hitTest(w, p);
      if (hit != kNoNode) return hit;
    }
  // Windows without a number are the app's too, behind the others.
  for (NodeId w : windowsOf(pid))
    if (!nodes_[w].windowNumber) {
      NodeId hit = hitTest(w, p);
      if (hit != kNoNode) return hit;
    }
  return kNoNode;
}

}  // namespace tamsel::sim
