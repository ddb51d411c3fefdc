#include "main/observe/tree_walk.h"

#include <deque>
#include <map>
#include <unordered_set>

#include "main/ax/attribute_batch.h"
#include "main/ax/deadline.h"
#include "main/ax/page_origin.h"
#include "main/ax/primitives.h"
#include "main/frame/failure.h"
#include "main/observe/element_records.h"
#include "main/observe/menus_dialogs.h"
#include "main/observe/role_sets.h"
#include "main/observe/snapshot.h"
#include "main/observe/window_targeting.h"
#include "platform/platform.h"

namespace tamsel::observe {

using platform::Element;
using platform::Pid;
using platform::Rect;
using platform::Value;

using namespace std::string_view_literals;

namespace {

// An element at raw depth 39 still has its children queued; one at 40 is visited but not expanded.
// This also bounds a tree whose descendants lead back to an ancestor.
constexpr int kDeepestExpanded = 39;
// Counts visits whether or not they give a record, so a large tree with few recordable elements,
// which may not reach maxElements, still ends.
constexpr size_t kMostVisited = 8000;

struct Root {
  Element element;
  std::optional<std::string> surface;
};

struct WorkItem {
  Element element;
  // rawDepth counts every step from the root, while level skips anonymous groups and is what the
  // depth option limits. For a window holding an unnamed group with a button, the pairs of
  // rawDepth and level are 0/0, 1/1 and 2/1.
  int rawDepth = 0;
  int64_t level = 0;
  std::optional<std::string> surface;
  // Frame of the nearest scroll area above the element; absent when there is none.
  std::optional<Rect> clip;
};

/// Where the walk starts and what it extends.
struct Start {
  std::shared_ptr<Snapshot> snapshot;
  std::optional<Element> window;
  std::vector<Root> roots;
  // The id being drilled. When set, it makes the walk skip elements already listed and lets reply
  // take the id out of cut.
  std::optional<int64_t> drilled;
};

std::string idText(int64_t v) { return std::to_string(v); }

std::string needsRestartMessage(Pid pid) {
  auto running = platform::workspace().application(pid);
  const std::string name = running && running->name && !running->name->empty() ? *running->name : "the application";
  return name + " shows nothing to accessibility; it was likely started before accessibility was switched on: "
                "restart this application";
}

// Makes the same checks as element() but keeps the snapshot itself, because it needs the cut set
// and the walk goes on to extend that snapshot.
Start drillStart(Pid pid, const ObserveOptions& options) {
  const int64_t id = *options.rootElement;
  auto snapshot = latestSnapshot(pid);
  if (!snapshot) throw fail("NOT_OBSERVED", "observe the app first");
  if (options.rootObservation && *options.rootObservation != snapshot->generation) {
    throw fail("STALE_OBSERVATION", "element ids are from observation " + idText(*options.rootObservation) +
                                        "; the latest is " + idText(snapshot->generation));
  }
  if (id < 0 || id >= static_cast<int64_t>(snapshot->elements.size())) {
    throw fail("ELEMENT_UNKNOWN", "no element " + idText(id) + " in the latest observation");
  }
  if (!snapshot->cut.count(id)) {
    throw fail("NOT_DRILLABLE",
               "element " + idText(id) + " was not cut: its children are already in the observation");
  }
  const Element element = snapshot->elements[static_cast<size_t>(id)];
  // The stored element can outlive what it stands for in the interface, so it is tested before its
  // children are read.
  if (!ax::alive(element)) throw elementGone();
  Start start{snapshot, targetWindow(element), {}, id};
  // The children become the roots, at level 0, and not the element itself. With a depth of 1 a
  // drill therefore reaches the children and grandchildren, while a window walk reaches the window
  // and its children.
  for (const Element& child : ax::elementsOf(ax::attr(element, "AXChildren"))) {
    start.roots.push_back({child, std::nullopt});
  }
  return start;
}

Start statusItemStart(Pid pid, const Element& app) {
  auto bar = ax::elementOf(ax::attr(app, "AXExtrasMenuBar"));
  if (!bar || !ax::ownedBy(*bar, pid)) throw fail("SURFACE_ABSENT", "the app shows no menu-bar status item");
  // There is no window here, so visit skips the window-frame test and the reply carries an empty
  // title.
  return Start{beginSnapshot(pid), std::nullopt, {{*bar, std::string("status-item")}}, std::nullopt};
}

/// Why a running application did not answer, as far as the window list
/// tells: a toolkit that runs a modal dialog's loop inside the call that
/// opened it (GTK 3's menu item pressed by element, mousepad's Save As)
/// serves no accessibility until the dialog closes, and a key it gets
/// meanwhile hangs it for good (its bridge then waits on itself); the same
/// dialog opened by its shortcut is read as any window.
std::string unansweredMessage(Pid pid) {
  std::string message = "the application does not answer";
  auto list = platform::windowServer().windowList(true);
  if (!list) return message;
  std::vector<const platform::WindowInfo*> own;
  for (const auto& w : *list) {
    if (w.ownerPid == pid && w.layer.value_or(0) == 0 && w.onScreen.value_or(true)) own.push_back(&w);
  }
  if (own.size() < 2 || !own.front()->title || own.front()->title->empty()) return message;
  return message + "; its front window \"" + *own.front()->title +
         "\" may be a dialog run inside the call that opened it: it answers once that closes (a key sent "
         "meanwhile may hang it; open such dialogs by their shortcut with \"key\")";
}

Start windowStart(Pid pid, const Element& app, const ObserveOptions& options) {
  auto window = windowElement(app, options.windowTitle, options.windowId, pid);
  if (!window) {
    std::string message = options.windowTitle ? *options.windowTitle
                          : options.windowId  ? idText(*options.windowId)
                                              : "";
    // The window may well be there; a running application just did not say.
    if (ax::requestReads().timedOut) {
      auto running = platform::workspace().application(pid);
      if (running && !running->terminated) message = unansweredMessage(pid);
    } else if (ax::requestReads().accessibilityOff) {
      // Some toolkits read the accessibility switch only as they start: an
      // agent must learn to restart them, not see an empty window.
      message = needsRestartMessage(pid);
    }
    throw fail("WINDOW_NOT_FOUND", message);
  }
  Start start{beginSnapshot(pid), window, {}, std::nullopt};
  for (const Element& menu : openMenus(pid)) start.roots.push_back({menu, std::string("menu")});
  for (const Element& dialog : modalDialogs(app, window))
    start.roots.push_back({dialog, std::string("alert")});
  bool dialog = DIALOG_SUBROLES.count(ax::string(*window, "AXSubrole", 160).value_or("")) > 0;
  start.roots.push_back({*window, dialog ? std::optional<std::string>("alert") : std::nullopt});
  // Only a menu bar: an application that names another element there (a
  // menu item of an open menu) would have it walked outside its menu.
  if (auto bar = ax::elementOf(ax::attr(app, "AXMenuBar"));
      bar && ax::string(*bar, "AXRole", 160) == "AXMenuBar")
    start.roots.push_back({*bar, std::nullopt});
  return start;
}

// A missing frame gives false, so code that runs only after this test passes may dereference the
// frame. A size of exactly 1 counts as not shown.
bool sizedOver1(const std::optional<Rect>& f) { return f && f->width() > 1 && f->height() > 1; }

std::optional<std::string> textOf(const ax::AttributeBatch& batch, NodeAttribute a, size_t limit) {
  return ax::text(nodeValue(batch, a), limit);
}

// The elements of the batch's "AXChildren", read in place: the walk copies
// each one only into the queue.
class Children {
 public:
  explicit Children(const ax::AttributeBatch& batch) {
    const Value* children = nodeValue(batch, NodeAttribute::Children);
    items_ = children ? children->asArray() : nullptr;
    if (!items_) return;
    // Items that are not elements are left out, so size() equals the number of calls forEach
    // makes.
    for (const Value& item : *items_) count_ += item.isElement() ? 1 : 0;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  template <typename F>
  void forEach(F&& f) const {
    if (!items_) return;
    for (const Value& item : *items_) {
      if (const Element* e = item.asElement()) f(*e);
    }
  }

 private:
  // Points into the batch, which must outlive this object.
  const Value::Array* items_ = nullptr;
  size_t count_ = 0;
};

/// One walk over the queue; owns the walk state.
class Walk {
 public:
  Walk(Pid pid, const ObserveOptions& options, Start start)
      : pid_(pid), options_(options), start_(std::move(start)), sink_{*start_.snapshot, records_} {
    if (start_.window) {
      if (auto f = ax::frame(*start_.window)) {
        windowFrame_ = *f;
      } else if (auto size = ax::attr(*start_.window, "AXSize"); size && size->asSize()) {
        placeless_ = true;
      }
    }
    // A drill that comes back to an element lists only what it did not list before.
    if (start_.drilled) listed_.insert(start_.snapshot->elements.begin(), start_.snapshot->elements.end());
    for (const Root& root : start_.roots) {
      queue_.push_back({root.element, 0, 0, root.surface, std::nullopt});
      if (root.surface == "menu") openMenus_.push_back(root.element);
    }
  }

  void run() {
    // Only a drill into an element without children gets here with nothing queued. Returning keeps
    // front() below valid and leaves the walk complete.
    if (queue_.empty()) return;
    if (ax::deadlinePassed()) {
      complete_ = false;
      return;
    }
    while (true) {
      // Moved out before the pop, because visit appends to the queue while still reading the item.
      WorkItem item = std::move(queue_.front());
      queue_.pop_front();
      visit(item);
      ++visited_;
      // Before "queue empty": reads cut short by the deadline may have hidden the rest.
      if (ax::deadlinePassed()) {
        complete_ = false;
        break;
      }
      if (queue_.empty()) break;
      // Stopping at a limit leaves items in the queue, and that is how reply knows the walk was
      // cut short. If the last record allowed also empties the queue, the walk still counts as
      // complete.
      if (static_cast<int64_t>(records_.size()) >= options_.maxElements) break;
      if (visited_ >= kMostVisited) break;
    }
  }

  // Depth-limited elements do not make the reply incomplete: their children were not queued, and
  // their ids are found in cut instead.
  Json reply(const Element& app) {
    // A read that timed out or found its element gone hid whatever it would have shown.
    const bool complete = complete_ && queue_.empty() && !ax::readsMissed();
    // A drill cut short keeps its element drillable, so the rest stays reachable.
    if (start_.drilled && complete) start_.snapshot->cut.erase(*start_.drilled);
    // Stored even when the walk was cut short, so the ids in this reply can be resolved. For a
    // drill this puts back the same instance.
    storeSnapshot(start_.snapshot);
    Json r = Json::object();
    r["pid"] = pid_;
    r["observationId"] = start_.snapshot->generation;
    Json window = Json::object();
    window["title"] = start_.window ? ax::string(*start_.window, "AXTitle", 200).value_or("") : "";
    window["frame"] = ax::rectJSON(windowFrame_);
    if (start_.window) {
      if (auto id = targetWindowId(pid_, *start_.window)) window["windowId"] = *id;
    }
    r["window"] = std::move(window);
    r["elements"] = std::move(records_);
    r["truncated"] = !complete;
    r["complete"] = complete;
    Json surfaces = Json::array();
    for (const auto& [kind, count] : surfaceCounts_) surfaces.push_back({{"kind", kind}, {"count", count}});
    r["surfaces"] = std::move(surfaces);
    if (start_.drilled) r["drill"] = {{"root", *start_.drilled}};
    // No web area was met on the walk, so the focused element is asked for its page instead.
    if (!origin_) {
      if (auto focused = ax::elementOf(ax::attr(app, "AXFocusedUIElement")))
        origin_ = ax::pageOriginOf(*focused);
    }
    if (origin_) r["url"] = *origin_;
    return r;
  }

 private:
  bool isListedMenu(const Element& e) const {
    for (const Element& m : openMenus_) {
      if (m == e) return true;
    }
    return false;
  }

  void visit(const WorkItem& item) {
    // One record per element: where the tree reaches an element a second
    // time (the application's menu bar also sits inside its window on some
    // platforms), the element and what lies under it were walked already.
    if (!walked_.insert(item.element).second) return;
    const ax::AttributeBatch batch = ax::readAttributes(item.element, NODE_ATTRIBUTES);
    const std::string role = textOf(batch, NodeAttribute::Role, 160).value_or("");
    const std::optional<std::string> subrole = textOf(batch, NodeAttribute::Subrole, 160);
    std::optional<std::string> surface = item.surface;

    // A listed open menu is walked from its own root only, however else it is
    // reached (from the window, or as a submenu of another listed menu).
    if (role == "AXMenu"sv && item.rawDepth > 0 && isListedMenu(item.element)) return;

    if (start_.window && item.rawDepth == 1 && !surface && (role == "AXSheet"sv || role == "AXPopover"sv)) {
      auto parent = ax::elementOf(ax::attr(item.element, "AXParent"));
      if (parent && *parent == *start_.window) surface = role == "AXSheet"sv ? "sheet" : "popover";
    }
    if (!origin_ && role == "AXWebArea"sv) origin_ = ax::pageOrigin(item.element);

    std::optional<Rect> frame =
        ax::frameOf(nodeValue(batch, NodeAttribute::Position), nodeValue(batch, NodeAttribute::Size));
    // A window whose place no one knows (a Wayland compositor that tells no
    // client): its elements have a size and no position, and are recorded
    // without a frame rather than at a guessed place.
    const bool unplaced = placeless_ && !frame;
    if (unplaced) {
      const Value* size = nodeValue(batch, NodeAttribute::Size);
      if (const platform::Size* s = size ? size->asSize() : nullptr) frame = Rect{{0, 0}, *s};
    }
    if (role == "AXMenu"sv && !surface && item.rawDepth >= 2 && sizedOver1(frame) &&
        ax::ownedBy(item.element, pid_)) {
      surface = "menu";
    }

    const bool exempt = surface == "menu"sv || surface == "status-item"sv || surface == "alert"sv ||
                        role == "AXMenuBarItem"sv || !start_.window;
    const bool visible = sizedOver1(frame) && (exempt || unplaced || frame->intersects(windowFrame_));

    std::optional<std::string> label;
    for (NodeAttribute source : {NodeAttribute::Title, NodeAttribute::Description, NodeAttribute::Help,
                                 NodeAttribute::PlaceholderValue}) {
      if ((label = textOf(batch, source, 160))) break;
    }
    const Children children(batch);
    const bool anonymousGroup =
        role == "AXGroup"sv && !label && !textOf(batch, NodeAttribute::Identifier, 160);
    const bool levelAllows = !options_.depth || item.level < *options_.depth;

    std::optional<int64_t> recorded;
    const bool listedBefore = listed_.count(item.element) > 0;
    if (visible && INTERESTING.count(role) && !listedBefore) {
      recorded = recordStep({item.element, batch, role, subrole, label, *frame, surface, item.clip,
                             !levelAllows, children.size()},
                            sink_);
      if (recorded && unplaced) records_.back().erase("frame");
      if (recorded && surface) ++surfaceCounts_[*surface];
    }

    const bool closedMenu = role == "AXMenu"sv && item.rawDepth != 1 && surface != "menu"sv && !visible;
    // A menu bar without size shows no titles, whatever its items claim (a
    // toolkit's own bar left behind the native one it hands its menus to).
    const bool hiddenBar = role == "AXMenuBar"sv && frame && !sizedOver1(frame);
    if (closedMenu || hiddenBar || children.empty() || item.rawDepth > kDeepestExpanded) return;

    if (!levelAllows) {
      if (recorded) {
        start_.snapshot->cut.insert(*recorded);
      } else if (visible && !MENU_ROLES.count(role) && !listedBefore) {
        start_.snapshot->cut.insert(
            emitContainerRecord(item.element, role, *frame, label, surface, children.size(), sink_));
        if (unplaced) records_.back().erase("frame");
      }
      return;
    }
    if (role == "AXScrollArea"sv && visible && !recorded && verticalBar(item.element)) {
      emitScrollRecord(item.element, role, *frame, label, surface, sink_);
      if (unplaced) records_.back().erase("frame");
    }
    std::optional<Rect> childClip = role == "AXScrollArea"sv && !unplaced ? frame : item.clip;
    const int64_t childLevel = item.level + (anonymousGroup ? 0 : 1);
    auto enqueue = [&](const Element& child) {
      queue_.push_back({child, item.rawDepth + 1, childLevel, surface, childClip});
    };
    if (item.rawDepth == 0 && start_.window && item.element == *start_.window) {
      std::vector<const Element*> rest;
      children.forEach([&](const Element& child) {
        // Past the deadline nothing more is visited, so the order no longer
        // matters; skipping the reads keeps a hung app within its budget.
        auto childRole = ax::deadlinePassed() ? std::nullopt : ax::string(child, "AXRole", 160);
        if (childRole == "AXSheet"sv || childRole == "AXPopover"sv) {
          enqueue(child);
        } else {
          rest.push_back(&child);
        }
      });
      for (const Element* child : rest) enqueue(*child);
      return;
    }
    children.forEach(enqueue);
  }

  const Pid pid_;
  const ObserveOptions& options_;
  Start start_;
  Json records_ = Json::array();
  RecordSink sink_;
  std::deque<WorkItem> queue_;
  std::map<std::string, int64_t> surfaceCounts_;
  std::vector<Element> openMenus_;
  std::unordered_set<Element, platform::ElementHash> listed_;  // ids given before this drill
  std::unordered_set<Element, platform::ElementHash> walked_;  // visited by this walk
  std::optional<std::string> origin_;
  Rect windowFrame_;
  bool placeless_ = false;  // the window has a size and no known place
  bool complete_ = true;
  size_t visited_ = 0;
};

}  // namespace

// rootElement takes precedence over surface, and a surface other than "status-item" falls through
// to the window walk.
Json observeOnce(Pid pid, const ObserveOptions& options) {
  const Element app = ax::appElement(pid);
  Start start = options.rootElement                ? drillStart(pid, options)
                : options.surface == "status-item" ? statusItemStart(pid, app)
                                                   : windowStart(pid, app, options);
  Walk walk(pid, options, std::move(start));
  walk.run();
  return walk.reply(app);
}

}  // namespace tamsel::observe
