#include <algorithm>
#include <set>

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
  if (auto it = n.actionErrors.find(action); it != n.actionErrors.end()) return it->second;
  if (std::find(n.actions.begin(), n.actions.end(), action) == n.actions.end())
    return AXStatus::ActionUnsupported;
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
      it->second = Value(static_cast<int64_t>(n.role == "AXRadioButton" ? 1 : !on));
    }
  }
  return AXStatus::Success;
}

void Desktop::closeOpenMenu(NodeId id) {
  apply(closeMenu(""), nodes_[id].pid, id);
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
  runBehaviours(id, nodes_[id].onWrite, attr);
  return AXStatus::Success;
}

void Desktop::applyWrite(NodeId id, const std::string& attr, const Value& value) {
  Node& n = nodes_[id];
  App* a = app(n.pid);
  if (attr == "AXFocused") {
    if (truthy(value)) focusNode(id);
  } else if (attr == "AXMain") {
    if (truthy(value)) raiseWindow(id);
  } else if (attr == "AXFrontmost" && a && a->root == id) {
    if (truthy(value)) setFront(n.pid);
  } else if (attr == "AXSelectedText" && value.asString()) {
    insertAtSelection(n, toUtf16(*value.asString()));
  } else if (attr == "AXSelectedRows" && value.asArray()) {
    apply(setAttr("", attr, value), n.pid, id);
    selectRows(id, *value.asArray());
  } else if (attr == "AXValue" && n.role == "AXScrollBar" && value.number()) {
    auto old = n.attributes.count("AXValue") ? n.attributes["AXValue"].number() : std::nullopt;
    double to = std::clamp(*value.number(), 0.0, 1.0);
    n.attributes["AXValue"] = Value(to);
    if (old) scrollByBar(id, *old, to);
  } else {
    apply(setAttr("", attr, value), n.pid, id);
  }
}

void Desktop::runBehaviours(NodeId id, const std::multimap<std::string, Behaviour>& table,
                            const std::string& key) {
  // Copy first: an effect may add nodes, which moves the table.
  std::vector<Behaviour> todo;
  auto [lo, hi] = table.equal_range(key);
  for (auto it = lo; it != hi; ++it) todo.push_back(it->second);
  Pid pid = nodes_[id].pid;
  for (Behaviour& b : todo) schedule(b.delay, std::move(b.effects), pid, id);
}

// The rows listed become the selection; the container's other rows lose it.
void Desktop::selectRows(NodeId container, const Value::Array& rows) {
  std::set<NodeId> chosen;
  for (const Value& v : rows) {
    if (const platform::Element* e = v.asElement()) {
      if (Node* r = resolve(*e)) chosen.insert(r->id);
    }
  }
  for (NodeId c : nodes_[container].children) {
    Node& row = nodes_[c];
    if (row.role == "AXRow") row.attributes["AXSelected"] = Value(chosen.count(c) > 0);
  }
}

// Moving a bar moves its scroll area's content (all but the bars) by the
// bar's range, as a person sees the document move.
void Desktop::scrollByBar(NodeId bar, double from, double to) {
  NodeId areaId = nodes_[bar].parent;
  if (areaId == kNoNode || nodes_[areaId].role != "AXScrollArea") return;
  const Node& area = nodes_[areaId];
  std::optional<double> range = nodes_[bar].scrollRange;
  if (!range && area.frame) {
    auto contents = area.attributes.find("AXContents");
    if (contents != area.attributes.end() && contents->second.asArray()) {
      double tallest = 0;
      for (const Value& v : *contents->second.asArray()) {
        const platform::Element* e = v.asElement();
        const Node* c = e ? resolve(*e) : nullptr;
        if (c && c->frame) tallest = std::max(tallest, c->frame->height());
      }
      if (tallest > area.frame->height()) range = tallest - area.frame->height();
    }
  }
  if (!range) return;
  const double dy = -(to - from) * *range;
  for (NodeId c : std::vector<NodeId>(area.children)) {
    if (nodes_[c].role == "AXScrollBar") continue;
    if (nodes_[c].frame) nodes_[c].frame->origin.y += dy;
    apply(shiftFrames("", 0, dy), nodes_[c].pid, c);
  }
}


}  // namespace tamsel::sim
