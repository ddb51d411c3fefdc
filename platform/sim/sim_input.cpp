// The simulated input events: each posted event logged with what it did
// (typed text, a pressed element, a scroll).

#include <algorithm>
#include <map>

#include "platform/sim/app_reactions.h"
#include "platform/sim/hit_testing.h"
#include "platform/sim/services.h"
#include "platform/sim/text_edit.h"

namespace tamsel::sim {
namespace {

using platform::KeyEvent;
using platform::KeyPost;
using platform::MouseButton;
using platform::MouseEvent;
using platform::MouseEventType;

constexpr uint16_t kAKey = 0;
constexpr uint16_t kReturnKey = 36;
constexpr uint16_t kDeleteKey = 51;

bool takesText(const Node& n) {
  return n.role == "AXTextField" || n.role == "AXTextArea" || n.role == "AXComboBox" ||
         n.role == "AXSearchField";
}

// Never empty: a nameless node 7 gives "#7". The result serves as an event's effect text, where ""
// means that nothing is reported.
std::string label(const Node& n) { return n.name.empty() ? "#" + std::to_string(n.id) : n.name; }

// Posts events against the shared desktop and logs each accepted one with its effect. It keeps
// state between events: the target and button of the last mouse-down, and the window each process
// was last typing into.
class SimInput : public platform::InputEvents {
 public:
  explicit SimInput(DesktopPtr d) : d_(std::move(d)) {}

  KeyPost postKeyboardEvent(Pid pid, const KeyEvent& event) override {
    App* a = d_->app(pid);
    // Keys for a process that is not running reach no one.
    if (!a || a->terminated || a->keysUnreachable) return KeyPost::NoRoute;
    if (event.down) {
      // A key-down that starts typing records the window. One that continues must find the same
      // live window: start in window 4, move focus to 5, and the next continuing key gets
      // WindowChanged with nothing typed or logged. No window at all is refused too. Key-ups are
      // not checked.
      const NodeId window = liveWindow(a->focusedWindow);
      if (!event.continues) {
        keyWindows_[pid] = window;
      } else if (auto it = keyWindows_.find(pid); it == keyWindows_.end() || it->second != window ||
                                                  window == kNoNode) {
        return KeyPost::WindowChanged;
      }
    }
    if (!d_->takeEvent()) return KeyPost::Failed;
    InputRecord r;
    r.kind = InputRecord::Kind::Key;
    r.time = d_->now();
    r.pid = pid;
    r.key = event;
    // Only the down types; the matching up is logged without an effect.
    if (event.down) r.effect = type(pid, event);
    d_->noteInput();
    d_->log(std::move(r));
    return KeyPost::Posted;
  }

  bool postMouseEvent(const MouseEvent& event) override {
    if (!d_->takeEvent()) return false;
    InputRecord r;
    r.kind = InputRecord::Kind::Mouse;
    r.time = d_->now();
    r.mouse = event;
    r.location = event.location;
    // The pointer moves for every accepted mouse event, whether or not it presses something.
    d_->setPointer(event.location);
    r.effect = click(event);
    d_->noteInput();
    d_->log(std::move(r));
    return true;
  }

  bool postScrollEvent(Point location, int32_t lines, Pid) override {
    if (!d_->takeEvent()) return false;
    InputRecord r;
    r.kind = InputRecord::Kind::Scroll;
    r.time = d_->now();
    r.location = location;
    r.lines = lines;
    r.effect = scroll(location, lines);
    d_->noteInput();
    d_->log(std::move(r));
    return true;
  }

  std::optional<Point> pointerLocation() override { return d_->pointer(); }

  // Moves the pointer without counting as input: noteInput() is not called, so
  // secondsSinceLastInput() keeps running.
  void warpPointer(Point location) override {
    InputRecord r;
    r.kind = InputRecord::Kind::Warp;
    r.time = d_->now();
    r.location = location;
    d_->setPointer(location);
    d_->log(std::move(r));
  }

  double secondsSinceLastInput() override { return d_->now() - d_->lastInput(); }

 private:
  // Turns a dead or unknown window into kNoNode, so callers have a single value to test.
  NodeId liveWindow(NodeId id) {
    const Node* n = d_->node(id);
    return n && n->alive ? id : kNoNode;
  }

  // Typed text lands in the focused text field of the receiving app.
  std::string type(Pid pid, const KeyEvent& event) {
    App* a = d_->app(pid);
    if (!a || a->terminated || a->focused == kNoNode) return "";
    Node* n = d_->node(a->focused);
    if (!n || !n->alive || !takesText(*n)) return "";
    if (event.flags & (platform::kFlagCommand | platform::kFlagControl)) {
      // The one shortcut a text field answers here: select all.
      if (event.keyCode != kAKey || !event.unicode.empty()) return "";
      selectAll(*n);
      return label(*n);
    }
    // Text wins over the key code: an event that carries characters inserts them, whichever key it
    // names. Return adds a line only in a text area, and Delete works in any text role.
    if (!event.unicode.empty()) {
      insertAtSelection(*n, event.unicode);
    } else if (event.keyCode == kReturnKey && n->role == "AXTextArea") {
      insertAtSelection(*n, u"\n");
    } else if (event.keyCode == kDeleteKey) {
      deleteBackward(*n);
    } else {
      return "";
    }
    return label(*n);
  }

  // A press is a down and an up over the same element: it presses the
  // deepest element under the pointer that offers the button's action.
  std::string click(const MouseEvent& event) {
    const char* action = event.button == MouseButton::Right ? "AXShowMenu" : "AXPress";
    if (event.type == MouseEventType::Down) {
      NodeId hit = hitDesktop(*d_, event.location);
      // What is remembered is the element that offers the action, not the one hit, which may be an
      // icon or caption inside it.
      downTarget_ = pressable(hit, action);
      downButton_ = event.button;
      // Focus moves on the down, and only if the hit element itself takes text; its ancestors are
      // not tried.
      if (hit != kNoNode && takesText(*d_->node(hit))) d_->focusNode(hit);
      return "";
    }
    // An up with another button cancels the pending press. Events that are neither down nor up,
    // such as a move between the two, leave it pending.
    if (event.type != MouseEventType::Up || downTarget_ == kNoNode || event.button != downButton_) {
      if (event.type == MouseEventType::Up) downTarget_ = kNoNode;
      return "";
    }
    NodeId target = downTarget_;
    // Cleared before the checks below, so one down can lead to at most one press.
    downTarget_ = kNoNode;
    // Both ends are compared after climbing to the pressable element: down on a button's icon and
    // up on its caption still presses the button.
    if (pressable(hitDesktop(*d_, event.location), action) != target) return "";
    Node* n = d_->node(target);
    App* a = d_->app(n->pid);
    // The event still counts as posted, but a hung application does not react to it.
    if (a && a->hung) return "";
    if (performAction(*d_, target, action) != AXStatus::Success) return "";
    // Looked up again by id, because the action may have changed the desktop and n may no longer
    // be valid.
    return label(*d_->node(target));
  }

  // Climbs from the hit element itself to the root, returning the nearest one that lists the
  // action, or kNoNode.
  NodeId pressable(NodeId hit, const std::string& action) {
    for (NodeId cur = hit; cur != kNoNode; cur = d_->node(cur)->parent) {
      const Node* n = d_->node(cur);
      if (std::find(n->actions.begin(), n->actions.end(), action) != n->actions.end()) return cur;
    }
    return kNoNode;
  }

  // Moves the content of the scroll area under the point.
  std::string scroll(Point location, int32_t lines) {
    for (NodeId cur = hitDesktop(*d_, location); cur != kNoNode; cur = d_->node(cur)->parent) {
      Node* n = d_->node(cur);
      if (n->role != "AXScrollArea") continue;
      double dy = lines * kScrollLinePoints;
      // Loops over a copy of the child list, so changes made to the list while effects are applied
      // cannot disturb the iteration.
      for (NodeId c : std::vector<NodeId>(n->children)) {
        // Scroll bars belong to the frame of the area and stay in place while the content moves.
        if (d_->node(c)->role == "AXScrollBar") continue;
        Effect shift = shiftFrames("", 0, dy);
        if (d_->node(c)->frame) {
          d_->node(c)->frame->origin.y += dy;
        }
        d_->apply(shift, n->pid, c);
      }
      // The nearest scroll area takes the whole scroll; areas around it do not move.
      return label(*d_->node(cur));
    }
    return "";
  }

  DesktopPtr d_;
  // kNoNode while no press is pending.
  NodeId downTarget_ = kNoNode;
  /// Per process, the window its last key-down that began typing went to.
  std::map<Pid, NodeId> keyWindows_;
  // Meaningful only while downTarget_ is set.
  MouseButton downButton_ = MouseButton::Left;
};

}  // namespace

std::unique_ptr<platform::InputEvents> makeInput(DesktopPtr d) {
  return std::make_unique<SimInput>(std::move(d));
}

}  // namespace tamsel::sim
