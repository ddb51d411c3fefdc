/*
 * Answers a read by asking layers in a fixed order: scripted errors, overrides, values derived
 * from the model, then stored attributes; the first layer with an answer ends the read. Derived
 * values are worked out from the Desktop on each call, so they follow changes to the tree, focus
 * and stacking without a cache to refresh. `out` is written only on paths that return Success.
 */
#include "platform/sim/attribute_reads.h"

#include <algorithm>
#include <string_view>

namespace tamsel::sim {
namespace {

Value elementArray(Desktop& d, const std::vector<NodeId>& ids) {
  Value::Array out;
  out.reserve(ids.size());
  for (NodeId id : ids) {
    const Node* n = d.node(id);
    // Dead nodes are left out, and the rest keep their order.
    if (n && n->alive) out.emplace_back(d.element(id));
  }
  return Value(std::move(out));
}

}  // namespace

AXStatus readAttribute(Desktop& d, NodeId id, const std::string& name, Value* out) {
  // Length first: most names are told apart without comparing their bytes.
  const std::string_view attr = name;
  Node* np = d.node(id);
  if (!np || !np->alive) return AXStatus::InvalidUIElement;
  Node& n = *np;
  // An error wins over an override of the same name. The empty tests here and below spare the
  // lookup for nodes with nothing scripted.
  if (!n.readErrors.empty()) {
    auto err = n.readErrors.find(name);
    if (err != n.readErrors.end()) return err->second;
  }
  if (!n.overrides.empty()) {
    auto o = n.overrides.find(name);
    if (o != n.overrides.end()) {
      if (auto* err = o->second.asError()) return *err;
      *out = o->second;
      return AXStatus::Success;
    }
  }
  App* a = d.app(n.pid);
  bool isRoot = a && a->root == id;
  // Derived attributes first; the scene's stored ones answer the rest.
  if (attr == "AXRole") {
    *out = n.role;
    return AXStatus::Success;
  }
  if (attr == "AXSubrole") {
    // Ends the read here, so an "AXSubrole" among the stored attributes is not consulted.
    if (!n.subrole) return AXStatus::AttributeUnsupported;
    *out = *n.subrole;
    return AXStatus::Success;
  }
  if (attr == "AXChildren") {
    *out = elementArray(d, n.children);
    return AXStatus::Success;
  }
  if (attr == "AXParent") {
    if (n.parent == kNoNode) return AXStatus::AttributeUnsupported;
    *out = d.element(n.parent);
    return AXStatus::Success;
  }
  if (attr == "AXWindow" || attr == "AXTopLevelUIElement") {
    // The search starts at the node itself, so a window answers with itself; an application root
    // has no window.
    NodeId w = isRoot ? kNoNode : d.windowOf(id);
    if (w == kNoNode) return AXStatus::AttributeUnsupported;
    *out = d.element(w);
    return AXStatus::Success;
  }
  // A node without a frame falls through to any stored value of these three names.
  if (n.frame) {
    if (attr == "AXPosition") {
      *out = n.frame->origin;
      return AXStatus::Success;
    }
    if (attr == "AXSize") {
      *out = n.frame->size;
      return AXStatus::Success;
    }
    if (attr == "AXFrame") {
      *out = *n.frame;
      return AXStatus::Success;
    }
  }
  // The answer comes from the application's record of focus, not the stored flag; the flag or the
  // settable name merely shows that the node has the attribute.
  if (attr == "AXFocused" && a && (n.attributes.count("AXFocused") || n.settable.count("AXFocused"))) {
    *out = a->focused == id;
    return AXStatus::Success;
  }
  if (isRoot) {
    if (attr == "AXWindows") {
      *out = elementArray(d, d.windowsOf(n.pid));
      return AXStatus::Success;
    }
    // A missing or dead target is NoValue: the application has the attribute, but nothing to put
    // in it.
    auto answer = [&](NodeId target) {
      if (target == kNoNode || !d.node(target)->alive) return AXStatus::NoValue;
      *out = d.element(target);
      return AXStatus::Success;
    };
    if (attr == "AXFocusedUIElement") return answer(a->focused);
    if (attr == "AXFocusedWindow" || attr == "AXMainWindow") {
      // Each step below runs only if the one before gave no living window: the recorded main
      // window (for AXMainWindow), the focused window, the window around the focused element, then
      // the stacking order. With focus on a field in window W and no window recorded, both names
      // answer W.
      NodeId w = attr == "AXMainWindow" ? a->mainWindow : kNoNode;
      if (w == kNoNode || !d.node(w)->alive) w = a->focusedWindow;
      if ((w == kNoNode || !d.node(w)->alive) && a->focused != kNoNode) w = d.windowOf(a->focused);
      if (w == kNoNode || !d.node(w)->alive) {
        auto ws = d.windowsOf(n.pid);
        // The frontmost of the app's windows.
        for (NodeId z : d.stacking())
          if (std::find(ws.begin(), ws.end(), z) != ws.end()) {
            w = z;
            break;
          }
        // Reached when none of the application's windows is in the stacking order; the first in
        // tree order is used.
        if (w == kNoNode && !ws.empty()) w = ws.front();
      }
      return answer(w);
    }
    if (attr == "AXMenuBar") {
      for (NodeId c : n.children)
        if (d.node(c)->alive && d.node(c)->role == "AXMenuBar") return answer(c);
      return AXStatus::AttributeUnsupported;
    }
    if (attr == "AXExtrasMenuBar") {
      if (a->extras == kNoNode) return AXStatus::AttributeUnsupported;
      return answer(a->extras);
    }
    if (attr == "AXFrontmost") {
      *out = d.front() == n.pid;
      return AXStatus::Success;
    }
  }
  auto it = n.attributes.find(name);
  if (it == n.attributes.end()) {
    // A stored number (even 0) overrides the window's list number.
    if (attr == "AXWindowNumber" && n.windowNumber) {
      *out = *n.windowNumber;
      return AXStatus::Success;
    }
    return AXStatus::AttributeUnsupported;
  }
  if (auto* err = it->second.asError()) {
    // A stored error box stands for the attribute's own failure.
    return *err;
  }
  *out = it->second;
  return AXStatus::Success;
}

}  // namespace tamsel::sim
