/*
 * Compares two readings of one application and writes the difference as scene effects. Nodes are
 * matched by element through each reading's index, and effects address them by name, so both
 * readings must share one namer. Removals come first, then additions and changes in tree order,
 * and focus after that, so that it can name a node that was just added. Index 0 is the application
 * itself, which has no name; both loops start at 1.
 */
#include "tools/record/tree_diff.h"

namespace tamsel::record {
namespace {

using platform::Value;

// A node's attributes as the scene holds them (element values by name).
std::map<std::string, Value> attributesOf(const TreeRecord& t, const RecordedNode& n) {
  // A reference to an element outside the reading has no name and is left out, so a reference
  // whose target went shows up as a removed attribute.
  std::map<std::string, Value> out = n.spec.attributes;
  for (const auto& [name, e] : n.elementAttributes) {
    Value v = namedValue(t, Value(e));
    if (!v.isNull()) out[name] = v;
  }
  return out;
}

bool knownBefore(const TreeRecord& before, const Element& e) { return before.index.count(e) > 0; }

}  // namespace

std::vector<sim::Effect> diffTrees(const TreeRecord& before, const TreeRecord& after) {
  std::vector<sim::Effect> out;
  // Removed: the topmost node of each subtree that went.
  for (size_t i = 1; i < before.nodes.size(); ++i) {
    const RecordedNode& n = before.nodes[i];
    if (after.index.count(n.element)) continue;
    const RecordedNode& parent = before.nodes[n.parent];
    // If a window and the button in it both went, only the window is removed; the button's parent
    // is missing from `after`, so it is skipped.
    if (n.parent == 0 || after.index.count(parent.element)) out.push_back(sim::removeNode(n.spec.name));
  }
  for (size_t i = 1; i < after.nodes.size(); ++i) {
    const RecordedNode& n = after.nodes[i];
    auto old = before.index.find(n.element);
    if (old == before.index.end()) {
      // Added: whole subtrees under a node that was there before.
      const RecordedNode& parent = after.nodes[n.parent];
      // The parent is new as well, so the subtree added for it, or for a node above it, already
      // holds this one.
      if (n.parent != 0 && !knownBefore(before, parent.element)) continue;
      sim::Effect add = sim::addNodes(n.parent == 0 ? "" : parent.spec.name, {subtreeOf(after, i)});
      // An empty parent name stands for the application's root, and the pid says which application
      // that is.
      if (n.parent == 0) add.pid = after.pid;
      out.push_back(std::move(add));
      continue;
    }
    const RecordedNode& was = before.nodes[old->second];
    const std::string& name = n.spec.name;
    if (n.spec.role != was.spec.role) out.push_back(sim::setAttr(name, "AXRole", n.spec.role));
    if (n.spec.subrole != was.spec.subrole && n.spec.subrole)
      out.push_back(sim::setAttr(name, "AXSubrole", *n.spec.subrole));
    if (n.spec.frame != was.spec.frame && n.spec.frame)
      out.push_back(sim::setAttr(name, "AXFrame", *n.spec.frame));
    // Both sides are compared by name: a changed or new key gives one setAttr, a key found only in
    // `then` a removeAttr.
    auto now = attributesOf(after, n);
    auto then = attributesOf(before, was);
    for (const auto& [key, v] : now) {
      auto it = then.find(key);
      if (it == then.end() || !(it->second == v)) out.push_back(sim::setAttr(name, key, v));
    }
    for (const auto& [key, v] : then)
      if (!now.count(key)) out.push_back(sim::removeAttr(name, key));
  }
  // Focus that was lost, or that lies on the application or an unrecorded element, gives no
  // effect, as there is no node name to give it.
  if (after.focused && !(after.focused == before.focused)) {
    auto it = after.index.find(after.focused);
    if (it != after.index.end() && it->second != 0)
      out.push_back(sim::focus(after.nodes[it->second].spec.name));
  }
  if (after.frontmost && !before.frontmost) out.push_back(sim::activate(after.pid));
  return out;
}

}  // namespace tamsel::record
