/*
 * Turns an action or an attribute write on a simulated node into a status and changes to the
 * desktop. Both entry points first consult what the scene scripted for the node and change nothing
 * when that yields an error. Scripted behaviours go to Desktop::schedule, which runs them at once
 * or queues them by delay; the built-in reactions use the desktop's own methods, applyEffect or
 * the node's attributes. Callers pass the id of an existing node, because the pointer from
 * Desktop::node is dereferenced unchecked.
 */
#include "platform/sim/app_reactions.h"

#include <algorithm>
#include <set>

#include "platform/sim/effects.h"
#include "platform/sim/text_edit.h"

namespace tamsel::sim {
namespace {

bool isToggle(const Node& n) {
  return n.role == "AXCheckBox" || n.role == "AXRadioButton" || n.subrole == "AXSwitch";
}

bool truthy(const Value& v) { return v.number().value_or(0) != 0; }

void runBehaviours(Desktop& d, NodeId id, const std::multimap<std::string, Behaviour>& table,
                   const std::string& key) {
  // Copy first: an effect may add nodes, which moves the table.
  std::vector<Behaviour> todo;
  // A multimap keeps equal keys in insertion order, so behaviours with the same key are scheduled
  // in the order they were added.
  auto [lo, hi] = table.equal_range(key);
  for (auto it = lo; it != hi; ++it) todo.push_back(it->second);
  // Read before the loop: a behaviour with no delay runs inside schedule and may move the node.
  Pid pid = d.node(id)->pid;
  for (Behaviour& b : todo) d.schedule(b.delay, std::move(b.effects), pid, id);
}

void closeOpenMenu(Desktop& d, NodeId id) {
  applyEffect(d, closeMenu(""), d.node(id)->pid, id);
  // The node is looked up again, since the effect above may have changed the table.
  NodeId parent = d.node(id)->parent;
  if (parent != kNoNode && d.node(parent)->attributes.count("AXSelected"))
    d.node(parent)->attributes["AXSelected"] = false;
}

// The rows listed become the selection; the container's other rows lose it.
void selectRows(Desktop& d, NodeId container, const Value::Array& rows) {
  std::set<NodeId> chosen;
  for (const Value& v : rows) {
    if (const platform::Element* e = v.asElement()) {
      // Handles that no longer resolve, such as those of removed rows, are skipped.
      if (Node* r = d.resolve(*e)) chosen.insert(r->id);
    }
  }
  for (NodeId c : d.node(container)->children) {
    Node& row = *d.node(c);
    // Direct AXRow children get the flag even if they had none: with rows A, B, C and only B
    // listed, B becomes true and A and C false. An empty list clears them all.
    if (row.role == "AXRow") row.attributes["AXSelected"] = Value(chosen.count(c) > 0);
  }
}

// Moving a bar moves its scroll area's content (all but the bars) by the
// bar's range, as a person sees the document move.
void scrollByBar(Desktop& d, NodeId bar, double from, double to) {
  NodeId areaId = d.node(bar)->parent;
  if (areaId == kNoNode || d.node(areaId)->role != "AXScrollArea") return;
  const Node& area = *d.node(areaId);
  std::optional<double> range = d.node(bar)->scrollRange;
  if (!range && area.frame) {
    auto contents = area.attributes.find("AXContents");
    if (contents != area.attributes.end() && contents->second.asArray()) {
      double tallest = 0;
      for (const Value& v : *contents->second.asArray()) {
        const platform::Element* e = v.asElement();
        const Node* c = e ? d.resolve(*e) : nullptr;
        if (c && c->frame) tallest = std::max(tallest, c->frame->height());
      }
      // Without a scripted range, the range is what does not fit: content 1000 high in an area 400
      // high gives 600. Content that fits leaves the range unset, and nothing moves.
      if (tallest > area.frame->height()) range = tallest - area.frame->height();
    }
  }
  if (!range) return;
  // With a range of 600, moving the bar from 0.25 to 0.5 gives -150: the content goes up as the
  // bar goes down.
  const double dy = -(to - from) * *range;
  for (NodeId c : std::vector<NodeId>(area.children)) {
    if (d.node(c)->role == "AXScrollBar") continue;
    if (d.node(c)->frame) d.node(c)->frame->origin.y += dy;
    applyEffect(d, shiftFrames("", 0, dy), d.node(c)->pid, c);
  }
}

void applyWrite(Desktop& d, NodeId id, const std::string& attr, const Value& value) {
  Node& n = *d.node(id);
  App* a = d.app(n.pid);
  if (attr == "AXFocused") {
    // Writing false succeeds but moves no focus; AXMain and AXFrontmost below act on true alone
    // too.
    if (truthy(value)) d.focusNode(id);
  } else if (attr == "AXMain") {
    if (truthy(value)) d.raiseWindow(id);
  } else if (attr == "AXFrontmost" && a && a->root == id) {
    if (truthy(value)) d.setFront(n.pid);
  } else if (attr == "AXSelectedText" && value.asString()) {
    insertAtSelection(n, toUtf16(*value.asString()));
  } else if (attr == "AXSelectedRows" && value.asArray()) {
    applyEffect(d, setAttr("", attr, value), n.pid, id);
    selectRows(d, id, *value.asArray());
  } else if (attr == "AXValue" && n.role == "AXScrollBar" && value.number()) {
    // Taken before the new value is stored, as scrolling needs the difference. A bar with no
    // earlier number is set without moving content.
    auto old = n.attributes.count("AXValue") ? n.attributes["AXValue"].number() : std::nullopt;
    double to = std::clamp(*value.number(), 0.0, 1.0);
    n.attributes["AXValue"] = Value(to);
    if (old) scrollByBar(d, id, *old, to);
  } else {
    applyEffect(d, setAttr("", attr, value), n.pid, id);
  }
}

}  // namespace

AXStatus performAction(Desktop& d, NodeId id, const std::string& action) {
  Node& n = *d.node(id);
  // Tested before the list of offered actions, so a scripted error is returned even for an action
  // the node does not offer.
  if (auto it = n.actionErrors.find(action); it != n.actionErrors.end()) return it->second;
  if (std::find(n.actions.begin(), n.actions.end(), action) == n.actions.end())
    return AXStatus::ActionUnsupported;
  // Behaviours replace the default reaction; they do not add to it.
  if (n.onAction.count(action)) {
    runBehaviours(d, id, n.onAction, action);
    return AXStatus::Success;
  }
  // What a person expects of an unscripted action.
  if (action == "AXRaise" && n.role == "AXWindow") {
    d.raiseWindow(id);
  } else if (action == "AXCancel" && n.role == "AXMenu") {
    closeOpenMenu(d, id);
  } else if (action == "AXPress" && isToggle(n)) {
    auto it = n.attributes.find("AXValue");
    if (it != n.attributes.end() && it->second.number()) {
      bool on = truthy(it->second);
      // A check box goes from 1 to 0 or from 0 to 1, while a pressed radio button ends at 1
      // whatever it held.
      it->second = Value(static_cast<int64_t>(n.role == "AXRadioButton" ? 1 : !on));
    }
  }
  return AXStatus::Success;
}

AXStatus writeAttribute(Desktop& d, NodeId id, const std::string& attr, const Value& value) {
  Node& n = *d.node(id);
  if (!n.settable.count(attr)) return AXStatus::AttributeUnsupported;
  WriteRule rule;
  if (auto it = n.writeRules.find(attr); it != n.writeRules.end()) rule = it->second;
  // A refused write runs no behaviours either.
  if (rule.mode == WriteMode::Refuse) return rule.status;
  if (rule.mode == WriteMode::Apply) applyWrite(d, id, attr, value);
  // Runs even when the rule's mode kept the value from being applied. The node is fetched again
  // because applying the write may have moved it.
  runBehaviours(d, id, d.node(id)->onWrite, attr);
  return AXStatus::Success;
}

}  // namespace tamsel::sim
