#include "platform/sim/hit_testing.h"

namespace tamsel::sim {
namespace {

bool isWindowRole(const std::string& role) { return role == "AXWindow"; }

}  // namespace

NodeId hitTest(const Desktop& d, NodeId root, Point p) {
  const Node& n = *d.node(root);
  if (!n.alive) return kNoNode;
  bool inside = false;
  if (n.frame) {
    if (n.frame->isEmpty()) return kNoNode;  // a closed menu shows nothing
    inside = n.frame->contains(p);
    // Windows and scroll areas clip what they contain.
    if (!inside && (isWindowRole(n.role) || n.role == "AXScrollArea")) return kNoNode;
  }
  for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
    NodeId hit = hitTest(d, *it, p);
    if (hit != kNoNode) return hit;
  }
  return inside ? root : kNoNode;
}

NodeId hitDesktop(const Desktop& d, Point p) {
  if (d.front()) {
    if (const App* a = d.app(*d.front()); a && a->root != kNoNode) {
      for (NodeId c : d.node(a->root)->children)
        if (d.node(c)->role == "AXMenuBar") {
          NodeId hit = hitTest(d, c, p);
          if (hit != kNoNode) return hit;
        }
    }
  }
  // Every window on screen, numbered or not: the system answers for what
  // is drawn there, not for what the window list shows.
  for (NodeId w : d.stacking()) {
    if (!d.node(w)->alive) continue;
    NodeId hit = hitTest(d, w, p);
    if (hit != kNoNode) return hit;
  }
  return kNoNode;
}

NodeId hitApp(const Desktop& d, Pid pid, Point p) {
  const App* a = d.app(pid);
  if (!a || a->root == kNoNode) return kNoNode;
  for (NodeId c : d.node(a->root)->children)
    if (d.node(c)->role == "AXMenuBar") {
      NodeId hit = hitTest(d, c, p);
      if (hit != kNoNode) return hit;
    }
  for (NodeId w : d.windowOrder())
    if (d.node(w)->pid == pid) {
      NodeId hit = hitTest(d, w, p);
      if (hit != kNoNode) return hit;
    }
  // Windows without a number are the app's too, behind the others.
  for (NodeId w : d.windowsOf(pid))
    if (!d.node(w)->windowNumber) {
      NodeId hit = hitTest(d, w, p);
      if (hit != kNoNode) return hit;
    }
  return kNoNode;
}

}  // namespace tamsel::sim
