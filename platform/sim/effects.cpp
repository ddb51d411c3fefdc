/*
 * Turns one scripted effect into a change of the live desktop. The target is looked up first, then
 * the switch edits the node directly or calls the desktop method for it. A missing or dead target
 * leaves the node pointer null, which node effects check before they act. Application effects use
 * the pid chosen at the top.
 */
#include "platform/sim/effects.h"

#include <utility>
#include <vector>

namespace tamsel::sim {
namespace {

NodeId targetOf(const Desktop& d, const Effect& e, NodeId self) {
  if (e.target.empty()) return self;
  return d.find(e.target).value_or(kNoNode);
}

}  // namespace

void applyEffect(Desktop& d, const Effect& e, Pid pid, NodeId self) {
  Pid appPid = e.pid != 0 ? e.pid : pid;
  NodeId target = targetOf(d, e, self);
  // With a pid but no target, new nodes go under that application's root instead of the scripted
  // node; a terminated application takes none.
  if (e.kind == Effect::Kind::AddNodes && e.target.empty() && e.pid != 0) {
    const App* a = d.app(e.pid);
    target = a && !a->terminated ? a->root : kNoNode;
  }
  Node* n = d.node(target);
  if (n && !n->alive) n = nullptr;
  switch (e.kind) {
    case Effect::Kind::SetAttribute: {
      if (!n) return;
      Value v = e.value;
      d.resolveRefs(v);
      if (e.attribute == "AXPosition" && v.asPoint()) {
        // Position and size share the frame, so writing one keeps the other.
        Rect r = n->frame.value_or(Rect{});
        r.origin = *v.asPoint();
        n->frame = r;
      } else if (e.attribute == "AXSize" && v.asSize()) {
        Rect r = n->frame.value_or(Rect{});
        r.size = *v.asSize();
        n->frame = r;
      } else if (e.attribute == "AXFrame" && v.asRect()) {
        n->frame = *v.asRect();
      } else if (e.attribute == "AXRole" && v.asString()) {
        n->role = *v.asString();
      } else if (e.attribute == "AXSubrole" && v.asString()) {
        n->subrole = *v.asString();
      } else {
        // A value of the wrong type for the cases above also lands here, leaving frame and role
        // untouched.
        n->attributes[e.attribute] = std::move(v);
      }
      return;
    }
    case Effect::Kind::RemoveAttribute:
      if (n) n->attributes.erase(e.attribute);
      return;
    case Effect::Kind::AddNodes:
      if (n) d.addChildren(target, e.nodes);
      return;
    case Effect::Kind::RemoveNode:
      if (n) d.removeSubtree(target);
      return;
    case Effect::Kind::SetFrame:
      if (n) n->frame = e.frame;
      return;
    case Effect::Kind::ClearFrame:
      // The origin stays while the size drops to zero: 200 by 300 at (10, 20) becomes 0 by 0 at
      // (10, 20).
      if (n) n->frame = Rect{n->frame.value_or(Rect{}).origin, Size{0, 0}};
      return;
    case Effect::Kind::ShiftFrames: {
      if (!n) return;
      // Starts from the children, so the target itself stays put. Each descendant's frame is moved
      // separately: with a delta y of -30, a y of 400 becomes 370.
      std::vector<NodeId> stack(n->children.begin(), n->children.end());
      while (!stack.empty()) {
        Node& c = *d.node(stack.back());
        stack.pop_back();
        if (c.frame) {
          c.frame->origin.x += e.delta.x;
          c.frame->origin.y += e.delta.y;
        }
        stack.insert(stack.end(), c.children.begin(), c.children.end());
      }
      return;
    }
    case Effect::Kind::Focus:
      if (n) d.focusNode(target);
      return;
    case Effect::Kind::Activate:
      d.setFront(appPid);
      return;
    case Effect::Kind::Quit:
      d.quit(appPid);
      return;
    case Effect::Kind::SetError:
      if (n) n->readErrors[e.attribute] = e.status;
      return;
    case Effect::Kind::ClearError:
      if (n) n->readErrors.erase(e.attribute);
      return;
    case Effect::Kind::SetHung:
      // Tests the target as written, so an empty one means the whole application, not the scripted
      // node.
      if (!e.target.empty())
        d.setSubtreeHung(target, e.flag);
      else
        d.setHung(appPid, e.flag);
      return;
    case Effect::Kind::SetCost:
      if (!e.target.empty())
        d.setSubtreeCost(target, e.seconds);
      else
        d.setCallCost(appPid, e.seconds);
      return;
    case Effect::Kind::Launch:
      for (const AppSpec& spec : e.app) d.launch(spec);
      return;
    case Effect::Kind::AddWindow:
      for (const ExtraWindow& w : e.window) d.addExtraWindow(w, e.front);
      return;
    case Effect::Kind::RemoveWindow:
      d.removeExtraWindows(e.number);
      return;
  }
}

}  // namespace tamsel::sim
