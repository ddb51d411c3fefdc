NodeId Desktop::targetOf(const Effect& e, NodeId self) const {
  if (e.target.empty()) return self;
  return find(e.target).value_or(kNoNode);
}

void Desktop::apply(const Effect& e, Pid pid, NodeId self) {
  Pid appPid = e.pid != 0 ? e.pid : pid;
  NodeId target = targetOf(e, self);
  if (e.kind == Effect::Kind::AddNodes && e.target.empty() && e.pid != 0) {
    const App* a = app(e.pid);
    target = a && !a->terminated ? a->root : kNoNode;
  }
  Node* n = node(target);
  if (n && !n->alive) n = nullptr;
  switch (e.kind) {
    case Effect::Kind::SetAttribute: {
      if (!n) return;
      Value v = e.value;
      resolveRefs(v);
      if (e.attribute == "AXPosition" && v.asPoint()) {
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
        n->attributes[e.attribute] = std::move(v);
      }
      return;
    }
    case Effect::Kind::RemoveAttribute:
      if (n) n->attributes.erase(e.attribute);
      return;
    case Effect::Kind::AddNodes: {
      if (!n) return;
      Pid owner = n->pid;
      size_t firstNew = nodes_.size();
      for (const NodeSpec& spec : e.nodes) {
        NodeId id = build(spec, owner, target);
        nodes_[target].children.push_back(id);
        if (isWindowRole(spec.role)) zOrder_.insert(zOrder_.begin(), id);
      }
      resolveRefsFrom(firstNew);
      return;
    }
    case Effect::Kind::RemoveNode:
      if (n) removeSubtree(target);
      return;
    case Effect::Kind::SetFrame:
      if (n) n->frame = e.frame;
      return;
    case Effect::Kind::ClearFrame:
      if (n) n->frame = Rect{n->frame.value_or(Rect{}).origin, Size{0, 0}};
      return;
    case Effect::Kind::ShiftFrames: {
      if (!n) return;
      std::vector<NodeId> stack(n->children.begin(), n->children.end());
      while (!stack.empty()) {
        Node& c = nodes_[stack.back()];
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
      if (n) focusNode(target);
      return;
    case Effect::Kind::Activate:
      setFront(appPid);
      return;
    case Effect::Kind::Quit:
      quit(appPid);
      return;
    case Effect::Kind::SetError:
      if (n) n->readErrors[e.attribute] = e.status;
      return;
    case Effect::Kind::ClearError:
      if (n) n->readErrors.erase(e.attribute);
      return;
    case Effect::Kind::SetHung:
      if (!e.target.empty()) {
        if (n) n->hung = e.flag;
        nodesMayHang_ = nodesMayHang_ || e.flag;
      } else {
        setHung(appPid, e.flag);
      }
      return;
    case Effect::Kind::SetCost:
      if (!e.target.empty()) {
        if (n) n->cost = e.seconds;
        nodesMayCost_ = true;
      } else {
        setCallCost(appPid, e.seconds);
      }
      return;
    case Effect::Kind::Launch:
      for (const AppSpec& spec : e.app) launch(spec);
      return;
    case Effect::Kind::AddWindow:
      for (const ExtraWindow& w : e.window)
        (e.front ? scene_.frontWindows : scene_.extraWindows).push_back(w);
      return;
    case Effect::Kind::RemoveWindow:
      for (auto* list : {&scene_.frontWindows, &scene_.extraWindows})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&](const ExtraWindow& w) { return w.info.number == e.number; }),
                    list->end());
      return;
  }
}
