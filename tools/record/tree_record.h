#pragma once

// One reading of a running application through the platform seam: its
// tree, as the core would see it, ready to become a scene.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/element.h"
#include "platform/sim/scene.h"

namespace tamsel::record {

using platform::Element;
using platform::Pid;
using sim::NodeSpec;

/// One node as read: its scene node without children, and where it sits.
struct RecordedNode {
  Element element;
  NodeSpec spec;                 ///< children left empty; `name` is its scene name
  std::vector<size_t> children;  ///< indices into TreeRecord::nodes
  size_t parent = SIZE_MAX;
  std::unordered_map<std::string, Element> elementAttributes;  ///< resolved to refs once all are named
};

struct TreeRecord {
  Pid pid = 0;
  std::vector<RecordedNode> nodes;  ///< nodes[0] is the application element
  std::unordered_map<Element, size_t, platform::ElementHash> index;
  Element focused;  ///< the application's focused element, when it has one
  Element focusedWindow;
  Element mainWindow;
  Element menuBar;
  std::vector<Element> windows;  ///< "AXWindows" as the application answers it
  bool frontmost = false;
  bool truncated = false;  ///< the node limit or the time limit stopped the walk
};

/// The most nodes one reading takes.
constexpr size_t kMostRecordedNodes = 20000;
/// The longest one reading takes; a hung application cannot keep it longer.
constexpr double kMostReadingSeconds = 60;
/// How long one call may wait for the application.
constexpr float kCallTimeoutSeconds = 2;

/// Names nodes "n0", "n1" ... in reading order; `names` keeps the names of
/// elements already seen, so that a later reading keeps them.
class NodeNamer {
 public:
  std::string nameFor(const Element& e);

 private:
  std::unordered_map<Element, std::string, platform::ElementHash> names_;
  size_t next_ = 0;
};

/// Reads the application's tree breadth-first through the installed
/// platform, each call waiting at most kCallTimeoutSeconds and the whole
/// reading at most kMostReadingSeconds of the platform's clock. Never
/// throws; unreadable attributes are left out.
TreeRecord readTree(Pid pid, NodeNamer& namer);

/// The scene of one application from a reading: its facts, its tree with
/// element references by name, its window numbers and list entries.
sim::Scene sceneOf(const TreeRecord& tree);

/// The scene node with its children, recursively.
NodeSpec subtreeOf(const TreeRecord& tree, size_t index);

/// The value with element references turned into references by name; an
/// element outside the tree becomes null.
platform::Value namedValue(const TreeRecord& tree, const platform::Value& v);

}  // namespace tamsel::record
