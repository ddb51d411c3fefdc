/*
 * Reads a live application's accessibility tree into a flat record and turns that record into a
 * scene. readTree walks breadth first from the application element, filling in each node as it
 * leaves the queue and appending its children. Nodes refer to each other by position, with the
 * application at 0, and the index maps each element to its position. References between elements
 * stay as handles until subtreeOf or sceneOf replaces them with node names, since the target may
 * be met later in the walk.
 */
#include "tools/record/tree_record.h"

#include <deque>

#include "main/observe/window_targeting.h"
#include "platform/platform.h"

namespace tamsel::record {
namespace {

using platform::AXStatus;
using platform::Value;

// What the core reads of an element (observation, state, binding, menus),
// beside role, subrole, frame and children, which have their own keys.
const std::vector<std::string> RECORDED_ATTRIBUTES = {"AXTitle",
                                                      "AXDescription",
                                                      "AXHelp",
                                                      "AXPlaceholderValue",
                                                      "AXValue",
                                                      "AXEnabled",
                                                      "AXFocused",
                                                      "AXExpanded",
                                                      "AXDisclosing",
                                                      "AXSelected",
                                                      "AXIdentifier",
                                                      "AXRoleDescription",
                                                      "AXURL",
                                                      "AXDocument",
                                                      "AXNumberOfCharacters",
                                                      "AXModal",
                                                      "AXMinimized",
                                                      "AXMenuItemCmdChar",
                                                      "AXMenuItemCmdModifiers",
                                                      "AXMinValue",
                                                      "AXMaxValue",
                                                      "AXSelectedTextRange",
                                                      "AXDefaultButton",
                                                      "AXCancelButton",
                                                      "AXVerticalScrollBar",
                                                      "AXHorizontalScrollBar",
                                                      "AXDisclosureTriangle"};

const std::vector<std::string> SETTABLE_CHECKED = {"AXValue", "AXFocused", "AXSelected", "AXExpanded",
                                                   "AXDisclosing"};

// Attributes that carry what a password field holds.
const std::vector<std::string> SECRET_ATTRIBUTES = {"AXValue", "AXNumberOfCharacters", "AXSelectedTextRange",
                                                    "AXSelectedText"};

// A failed call and an unsupported attribute look the same to callers: both give nullopt.
std::optional<Value> read(const Element& e, const std::string& name) {
  Value v;
  if (platform::ax().copyAttribute(e, name, &v) != AXStatus::Success) return std::nullopt;
  return v;
}

Element elementOf(const std::optional<Value>& v) {
  if (v && v->asElement()) return *v->asElement();
  return Element();
}

std::optional<std::string> stringOf(const std::optional<Value>& v) {
  if (v && v->asString()) return *v->asString();
  return std::nullopt;
}

// Several attributes at once where the backend can, one by one where not.
std::vector<std::optional<Value>> readMany(const Element& e, const std::vector<std::string>& names) {
  std::vector<std::optional<Value>> out(names.size());
  std::vector<Value> batch;
  // Answers are matched to names by position, so a batch of another length is not used. A null or
  // an error box leaves its slot empty.
  if (platform::ax().copyAttributes(e, names, &batch) == AXStatus::Success && batch.size() == names.size()) {
    for (size_t i = 0; i < names.size(); ++i)
      if (!batch[i].isNull() && !batch[i].isErrorBox()) out[i] = std::move(batch[i]);
    return out;
  }
  for (size_t i = 0; i < names.size(); ++i) out[i] = read(e, names[i]);
  return out;
}

bool isSecure(const NodeSpec& n) { return n.subrole && *n.subrole == "AXSecureTextField"; }

// False when the node does not answer at all (its facts are left out, so
// that one hung subtree does not use up the whole reading).
bool readNode(RecordedNode& node) {
  const Element& e = node.element;
  NodeSpec& spec = node.spec;
  Value role;
  const AXStatus roleStatus = platform::ax().copyAttribute(e, "AXRole", &role);
  spec.role = role.asString() ? *role.asString() : "AXUnknown";
  // Only a node that does not answer is given up here. After other failures reading goes on with
  // the role AXUnknown.
  if (roleStatus == AXStatus::CannotComplete) return false;
  spec.subrole = stringOf(read(e, "AXSubrole"));
  auto values = readMany(e, RECORDED_ATTRIBUTES);
  for (size_t i = 0; i < RECORDED_ATTRIBUTES.size(); ++i) {
    if (!values[i]) continue;
    // References are kept apart to be named once the tree is complete, and arrays are not
    // recorded.
    if (const Element* ref = values[i]->asElement())
      node.elementAttributes[RECORDED_ATTRIBUTES[i]] = *ref;
    else if (!values[i]->asArray())
      spec.attributes[RECORDED_ATTRIBUTES[i]] = *values[i];
  }
  // Has to follow the loop above, which has already stored these attributes. The subrole must be
  // known by then as well.
  if (isSecure(spec))
    for (const std::string& s : SECRET_ATTRIBUTES) spec.attributes.erase(s);
  auto pos = read(e, "AXPosition");
  auto size = read(e, "AXSize");
  // Half a frame is of no use: unless both position and size are there, the node has none.
  if (pos && pos->asPoint() && size && size->asSize())
    spec.frame = platform::Rect{*pos->asPoint(), *size->asSize()};
  std::vector<std::string> actions;
  if (platform::ax().actionNames(e, &actions) == AXStatus::Success) spec.actions = actions;
  // A question that fails counts as not settable.
  for (const std::string& name : SETTABLE_CHECKED) {
    bool can = false;
    if (platform::ax().isAttributeSettable(e, name, &can) == AXStatus::Success && can)
      spec.settable.insert(name);
  }
  return true;
}

}  // namespace

// An element keeps its name for as long as the namer lives, and the counter only goes up, so the
// name of a node that went is not given to another. diffTrees relies on both.
std::string NodeNamer::nameFor(const Element& e) {
  auto it = names_.find(e);
  if (it != names_.end()) return it->second;
  std::string name = "n" + std::to_string(next_++);
  names_.emplace(e, name);
  return name;
}

TreeRecord readTree(Pid pid, NodeNamer& namer) {
  TreeRecord t;
  t.pid = pid;
  const Element app = platform::ax().applicationElement(pid);
  // Set before the first read, so that the reads below already run under it.
  platform::ax().setMessagingTimeout(app, kCallTimeoutSeconds);
  const double deadline = platform::clock().uptime() + kMostReadingSeconds;
  // These are read before the walk and may point at elements it does not reach; sceneOf treats
  // those as having no name.
  t.focused = elementOf(read(app, "AXFocusedUIElement"));
  t.focusedWindow = elementOf(read(app, "AXFocusedWindow"));
  t.mainWindow = elementOf(read(app, "AXMainWindow"));
  t.menuBar = elementOf(read(app, "AXMenuBar"));
  if (auto w = read(app, "AXWindows"); w && w->asArray())
    for (const Value& item : *w->asArray())
      if (item.asElement()) t.windows.push_back(*item.asElement());
  auto front = read(app, "AXFrontmost");
  t.frontmost = front && front->asBool() && *front->asBool();

  // The root is filled in by hand and skips readNode: it has only a role, a title and actions. It
  // gets no name, which is why position 0 is singled out wherever names are looked up.
  RecordedNode root;
  root.element = app;
  root.spec.role = "AXApplication";
  if (auto title = stringOf(read(app, "AXTitle"))) root.spec.attributes["AXTitle"] = *title;
  std::vector<std::string> actions;
  if (platform::ax().actionNames(app, &actions) == AXStatus::Success) root.spec.actions = actions;
  t.nodes.push_back(std::move(root));
  t.index.emplace(app, 0);

  // An application with windows A and B and a button in A is stored as 0, A = 1, B = 2, button =
  // 3. Going level by level means that a reading cut short loses the deepest nodes first.
  std::deque<size_t> queue{0};
  while (!queue.empty()) {
    // Looked at between nodes only, so the reading can run over by the calls of one node. Nodes
    // still queued stay in the record unread.
    if (platform::clock().uptime() > deadline) {
      t.truncated = true;
      break;
    }
    size_t at = queue.front();
    queue.pop_front();
    // A copy of the handle, because the push_back further down may move the nodes and leave a
    // reference dangling.
    Element e = t.nodes[at].element;
    // A node that does not answer stays as a leaf; asking for its children would only wait again.
    if (at != 0 && !readNode(t.nodes[at])) continue;
    auto kids = read(e, "AXChildren");
    if (!kids || !kids->asArray()) continue;
    for (const Value& item : *kids->asArray()) {
      const Element* child = item.asElement();
      // A node listed twice (or a cycle) is recorded once, where first seen.
      if (!child || t.index.count(*child)) continue;
      // This ends only the list of children at hand. The queue goes on, so nodes already recorded
      // are still read.
      if (t.nodes.size() >= kMostRecordedNodes) {
        t.truncated = true;
        break;
      }
      RecordedNode n;
      n.element = *child;
      n.parent = at;
      n.spec.name = namer.nameFor(*child);
      // Taken before the push_back, so it is the position the new node is about to get; index,
      // children and queue all use it.
      size_t idx = t.nodes.size();
      t.index.emplace(*child, idx);
      t.nodes[at].children.push_back(idx);
      t.nodes.push_back(std::move(n));
      queue.push_back(idx);
    }
  }
  // Window numbers as the core finds them (its own lookup in the list).
  for (RecordedNode& n : t.nodes)
    if (n.spec.role == "AXWindow" && n.parent == 0) {
      if (auto number = observe::targetWindowId(pid, n.element)) n.spec.windowNumber = *number;
    }
  return t;
}

Value namedValue(const TreeRecord& tree, const Value& v) {
  if (const Element* e = v.asElement()) {
    auto it = tree.index.find(*e);
    // Null for an element outside the tree and for the application, which has no name to refer to.
    if (it == tree.index.end() || it->second == 0) return Value();
    return sim::ref(tree.nodes[it->second].spec.name);
  }
  return v;
}

// Copies the node with its references named and its children nested, which is the form a scene
// holds. It ends because each node is listed under one parent only, the one where it was first
// seen.
NodeSpec subtreeOf(const TreeRecord& tree, size_t index) {
  const RecordedNode& n = tree.nodes[index];
  NodeSpec spec = n.spec;
  for (const auto& [name, e] : n.elementAttributes) {
    Value v = namedValue(tree, Value(e));
    if (!v.isNull()) spec.attributes[name] = v;
  }
  for (size_t c : n.children) spec.children.push_back(subtreeOf(tree, c));
  return spec;
}

// Besides the record this asks the running platform for the application's facts and the window
// list, so it belongs right after the reading, while both still describe the same moment.
sim::Scene sceneOf(const TreeRecord& tree) {
  sim::Scene scene;
  sim::AppSpec app;
  app.pid = tree.pid;
  if (auto running = platform::workspace().application(tree.pid)) {
    static_cast<sim::AppFacts&>(app).name = running->name;
    app.bundleId = running->bundleId;
    app.bundlePath = running->bundlePath;
    app.executablePath = running->executablePath;
    app.policy = running->policy;
  }
  app.root = subtreeOf(tree, 0);
  // The name known to the workspace is a fallback: a title read from the application is written
  // last and wins.
  app.root.attributes.erase("AXTitle");
  if (app.name) app.root.title(*app.name);
  if (auto t = tree.nodes[0].spec.attributes.find("AXTitle"); t != tree.nodes[0].spec.attributes.end())
    app.root.attributes["AXTitle"] = t->second;
  // Empty for no element, for one outside the tree and for the application itself.
  auto nameOf = [&](const Element& e) -> std::string {
    if (!e) return "";
    auto it = tree.index.find(e);
    return it == tree.index.end() || it->second == 0 ? "" : tree.nodes[it->second].spec.name;
  };
  app.focusedElement = nameOf(tree.focused);
  app.focusedWindow = nameOf(tree.focusedWindow);
  app.mainWindow = nameOf(tree.mainWindow);
  // The simulated desktop derives these from the tree; where the live
  // application answers otherwise, its answer is kept as an override.
  if (app.focusedWindow.empty() && !tree.windows.empty())
    app.root.overrides["AXFocusedWindow"] = Value(AXStatus::NoValue);
  if (app.mainWindow.empty() && !tree.windows.empty())
    app.root.overrides["AXMainWindow"] = Value(AXStatus::NoValue);
  // A menu bar that is a direct child of the application needs no override; one found deeper, or
  // under another node, does.
  if (tree.menuBar) {
    std::string bar = nameOf(tree.menuBar);
    bool direct = false;
    for (size_t c : tree.nodes[0].children) direct = direct || tree.nodes[c].spec.name == bar;
    if (!bar.empty() && !direct) app.root.overrides["AXMenuBar"] = sim::ref(bar);
  }
  {
    // Order counts: windows answered as n2, n1 but found in the tree as n1, n2 are kept as an
    // override. So is an answer naming a window outside the tree, which becomes a null entry.
    Value::Array live, derived;
    for (const Element& w : tree.windows) live.push_back(namedValue(tree, Value(w)));
    for (size_t c : tree.nodes[0].children)
      if (tree.nodes[c].spec.role == "AXWindow") derived.push_back(sim::ref(tree.nodes[c].spec.name));
    if (!(live == derived)) app.root.overrides["AXWindows"] = Value(std::move(live));
  }
  scene.apps.push_back(std::move(app));
  if (tree.frontmost) scene.front = tree.pid;
  // List entries of the application that no window of its tree stands for.
  if (auto list = platform::windowServer().windowList(false)) {
    // With window 9 in the tree and 9 and 11 in the list, only 11 is added; 9 would otherwise be
    // listed twice.
    std::set<int64_t> numbered;
    for (const RecordedNode& n : tree.nodes)
      if (n.spec.windowNumber) numbered.insert(*n.spec.windowNumber);
    for (const platform::WindowInfo& w : *list)
      if (w.ownerPid == tree.pid && w.number && !numbered.count(*w.number))
        scene.extraWindows.push_back({w, true});
  }
  return scene;
}

}  // namespace tamsel::record
