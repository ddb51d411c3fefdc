NodeId Desktop::hitTest(NodeId root, Point p) const {
  const Node& n = nodes_[root];
  if (!n.alive) return kNoNode;
  bool inside = false;
  if (n.frame) {
    if (n.frame->isEmpty()) return kNoNode;  // a closed menu shows nothing
    inside = n.frame->contains(p);
    // Windows and scroll areas clip what they contain.
    if (!inside && (isWindowRole(n.role) || n.role == "AXScrollArea")) return kNoNode;
  }
  for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
    NodeId hit = hitTest(*it, p);
    if (hit != kNoNode) return hit;
  }
  return inside ? root : kNoNode;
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
