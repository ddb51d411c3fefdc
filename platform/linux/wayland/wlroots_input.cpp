// The input-events service on a wlroots compositor: virtual keyboard and pointer, to the target only.
#include "platform/linux/wayland/wlroots_input.h"

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/linux/input/x11_keymap.h"
#include "platform/linux/wayland/virtual_keyboard.h"
#include "platform/linux/wayland/wayland_client.h"
#include "platform/linux/wayland/wlr_protocols.h"

namespace tamsel::linuxdesk {
namespace {

using platform::KeyPost;
using platform::MouseButton;
using platform::MouseEventType;
using platform::Pid;
using platform::Point;

// Milliseconds of the steady clock cut to 32 bits, as event timestamps are: the value wraps to 0
// after about 49.7 days, so only differences between stamps mean anything.
uint32_t nowMs() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Any value other than Right or Center ends as the left button.
uint32_t buttonCode(MouseButton b) {
  switch (b) {
    case MouseButton::Right: return BTN_RIGHT;
    case MouseButton::Center: return BTN_MIDDLE;
    case MouseButton::Left: break;
  }
  return BTN_LEFT;
}

// Posts input through a virtual keyboard and pointer that share one Wayland connection, after
// asking the compositor which window would receive it. Keys need the target's window to hold the
// focus, and text can fall back to the inserter; pointer events need the target's window under the
// point. Press and typing state carries over between calls, so a key-up is answered from what its
// key-down did.
class WlrootsInput : public platform::InputEvents {
 public:
  WlrootsInput(std::shared_ptr<SwayCompositor> c, TextInserter insert)
      : c_(std::move(c)), insert_(std::move(insert)), keyboard_(client_) {}

  // The pointer is destroyed only if the connection it was made on is still the current one; a
  // proxy from another display must not be marshalled here.
  ~WlrootsInput() override {
    if (pointer_ && pointerOn_ == client_.display()) {
      wl_proxy_marshal_flags(pointer_, wlr::virtual_pointer::destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    }
  }

  KeyPost postKeyboardEvent(Pid pid, const platform::KeyEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!event.down) {
      // The key-down carried the whole press.
      bool ours = pressed_ == pid;
      // The press is used up whichever process the key-up names, so a second key-up finds nothing
      // to match.
      pressed_ = 0;
      return ours ? KeyPost::Posted : KeyPost::NoRoute;
    }
    // Cleared first, so that a key-down that fails on any path below leaves its key-up answering
    // NoRoute.
    pressed_ = 0;
    std::vector<KeymapKey> keys;
    std::vector<xkb_keysym_t> modifiers;
    bool typeable = true;
    if (!event.unicode.empty()) {
      // Every key is looked up before one is sent: if the third character of a text has no key,
      // the first two are not typed either, and the whole text can go to the inserter. The event's
      // flags are not applied to text.
      for (char32_t cp : codePoints(event.unicode)) {
        auto sym = keysymForCodePoint(cp);
        if (!sym) continue;  // control characters type nothing
        auto key = keyboard_.keyFor(static_cast<xkb_keysym_t>(*sym));
        if (!key) {
          typeable = false;
          break;
        }
        keys.push_back(*key);
      }
    } else {
      auto sym = keysymForKeyCode(event.keyCode);
      if (!sym) return KeyPost::Failed;
      auto key = keyboard_.keyFor(static_cast<xkb_keysym_t>(*sym));
      if (!key) {
        typeable = false;
      } else {
        keys.push_back(*key);
        for (unsigned long m : modifierKeysyms(event.flags)) modifiers.push_back(static_cast<xkb_keysym_t>(m));
      }
    }
    // Asked after the keys are resolved, to keep the gap between this check and the press short.
    auto focused = focusedWindowOf(pid);
    // Going on with typing: only into the window the earlier keys went to.
    if (event.continues && typedInto_ && (!focused || *focused != *typedInto_)) return KeyPost::WindowChanged;
    if (typeable && focused) {
      if (!keyboard_.press(modifiers, keys)) return KeyPost::Failed;
      pressed_ = pid;
      typedInto_ = focused;
      return KeyPost::Posted;
    }
    // No window received keys this time, so a later continuing event has none to be compared with
    // and skips the WindowChanged check.
    typedInto_.reset();
    // Text with line breaks or tabs acts when typed: it is not inserted.
    if (!event.unicode.empty() && insert_ && event.unicode.find_first_of(u"\r\n\t") == std::u16string::npos) {
      switch (insert_(pid, event.unicode)) {
        case Insertion::Inserted:
          pressed_ = pid;
          return KeyPost::Posted;
        // Only Refused goes on to NoRoute. Uncertain answers Failed, which keeps it apart from the
        // case where nothing accepted the text.
        case Insertion::Uncertain: return KeyPost::Failed;
        case Insertion::Refused: break;
      }
    }
    return KeyPost::NoRoute;
  }

  // Moves the pointer first, since a button event carries no position of its own and acts where
  // the pointer is. Event types other than Down and Up end as that move alone.
  bool postMouseEvent(const platform::MouseEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reaches(event.location, event.target) || !move(event.location)) return false;
    if (event.type == MouseEventType::Down || event.type == MouseEventType::Up) {
      wl_proxy_marshal_flags(pointer_, wlr::virtual_pointer::button, nullptr, 1, 0, nowMs(), buttonCode(event.button),
                             event.type == MouseEventType::Down ? 1u : 0u);
      wl_proxy_marshal_flags(pointer_, wlr::virtual_pointer::frame, nullptr, 1, 0);
    }
    return client_.roundtrip();
  }

  bool postScrollEvent(Point location, int32_t lines, Pid target) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing to scroll counts as success, before the target is checked or the pointer moved.
    if (lines == 0) return true;
    if (!reaches(location, target) || !move(location)) return false;
    // Positive vertical axis values scroll down: the content moves up.
    const int32_t steps = -lines;
    wl_proxy_marshal_flags(pointer_, wlr::virtual_pointer::axisSource, nullptr, 1, 0, 0u /* wheel */);
    // Each line is one wheel step of 15 axis units. With lines = 3, steps is -3 and the value -45,
    // which scrolls up; lines = -2 gives 2 and 30, which scrolls down.
    wl_proxy_marshal_flags(pointer_, wlr::virtual_pointer::axisDiscrete, nullptr, 1, 0, nowMs(), 0u /* vertical */,
                           wl_fixed_from_int(15 * steps), steps);
    wl_proxy_marshal_flags(pointer_, wlr::virtual_pointer::frame, nullptr, 1, 0);
    return client_.roundtrip();
  }

  // Wayland does not tell clients where the pointer is: only where the helper put it.
  std::optional<Point> pointerLocation() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

  // Takes no target, so the pointer moves whatever window is under the point.
  void warpPointer(Point location) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (move(location)) client_.roundtrip();
  }

  double secondsSinceLastInput() override { return 0; }

 private:
  /// The compositor's window holding the keyboard focus, when it is the process's.
  std::optional<int64_t> focusedWindowOf(Pid pid) {
    if (pid <= 0) return std::nullopt;
    auto windows = c_->windows();
    if (!windows) return std::nullopt;
    const CompositorWindow* f = focusedWindow(*windows);
    if (!f || f->pid != pid) return std::nullopt;
    return f->id;
  }

  // Target 0 means no particular process and skips the check. For any other, a compositor that
  // gives no window list counts as a refusal.
  bool reaches(Point p, Pid target) {
    if (target == 0) return true;
    auto windows = c_->windows();
    if (!windows) return false;
    const CompositorWindow* w = windowAt(*windows, p);
    return w && w->pid == target;
  }

  // Expects mutex_ to be held. Creates the pointer on first use or after the display changed, then
  // queues an absolute motion closed by its own frame; callers do the final roundtrip.
  bool move(Point p) {
    if (!client_.ready() || !client_.pointerManager()) return false;
    if (!pointer_ || pointerOn_ != client_.display()) {
      pointer_ = wl_proxy_marshal_flags(client_.pointerManager(), wlr::virtual_pointer_manager::create,
                                        &wlr::virtualPointer, 1, 0, client_.seat(), nullptr);
      pointerOn_ = client_.display();
      // As for the keyboard: clients bind a pointer only once the seat offers one.
      if (!client_.roundtrip()) return false;
      usleep(200000);
    }
    auto bounds = c_->layoutBounds();
    if (!bounds || bounds->size.width <= 0 || bounds->size.height <= 0) return false;
    // The protocol wants unsigned offsets within an extent, while layout coordinates may start
    // below zero. With a layout from x = -1920 and 3840 wide, p.x = 100 becomes 2020 of 3840, and
    // p.x = 5000 is held at 3839.
    const double x = std::clamp(p.x - bounds->minX(), 0.0, bounds->size.width - 1);
    const double y = std::clamp(p.y - bounds->minY(), 0.0, bounds->size.height - 1);
    wl_proxy_marshal_flags(pointer_, wlr::virtual_pointer::motionAbsolute, nullptr, 1, 0, nowMs(),
                           static_cast<uint32_t>(std::lround(x)), static_cast<uint32_t>(std::lround(y)),
                           static_cast<uint32_t>(bounds->size.width), static_cast<uint32_t>(bounds->size.height));
    wl_proxy_marshal_flags(pointer_, wlr::virtual_pointer::frame, nullptr, 1, 0);
    // Keeps the point as requested, not the clamped one, and before any roundtrip confirms the
    // motion.
    last_ = p;
    return true;
  }

  std::shared_ptr<SwayCompositor> c_;
  TextInserter insert_;
  // Taken by the public calls that use the connection or the state below. It is not recursive, so
  // the private helpers rely on the caller's lock and must not take it.
  std::mutex mutex_;
  WaylandClient client_;
  // Built from client_, so it must stay declared after it; it is then also destroyed before the
  // connection.
  VirtualKeyboard keyboard_;
  wl_proxy* pointer_ = nullptr;
  wl_display* pointerOn_ = nullptr;
  std::optional<Point> last_;
  // The process whose key-down was delivered and whose key-up is still awaited; 0 when there is
  // none.
  Pid pressed_ = 0;
  std::optional<int64_t> typedInto_;  ///< the window the last typed keys went to
};

}  // namespace

std::unique_ptr<platform::InputEvents> makeWlrootsInput(std::shared_ptr<SwayCompositor> compositor,
                                                        TextInserter insert) {
  return std::make_unique<WlrootsInput>(std::move(compositor), std::move(insert));
}

}  // namespace tamsel::linuxdesk
