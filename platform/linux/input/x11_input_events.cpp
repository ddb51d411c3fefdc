// The input-events service over X11: keys to one process only, pointer and scroll through XTest.
#include "platform/linux/input/x11_input_events.h"

#include <cmath>
#include <cstdlib>

#include "platform/linux/input/x11_key_delivery.h"
#include "platform/linux/input/x11_window_owners.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

namespace tamsel::linuxdesk {
namespace {

using platform::KeyEvent;
using platform::KeyPost;
using platform::MouseButton;
using platform::MouseEvent;
using platform::MouseEventType;
using platform::Point;

// Brings a coordinate into the signed 16-bit range that X requests carry. NaN and infinities
// become 0; limiting before rounding keeps lround's result in range, so 40000.0 gives 32767 and
// 12.5 gives 13.
int clampCoordinate(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
}

// Holds the server from the check of the point to the last event, so no
// window can be mapped or raised over the point in between.
class PointerGrab {
 public:
  explicit PointerGrab(Display* d) : d_(d) { XGrabServer(d_); }
  // The ungrab only sits in Xlib's buffer until it is flushed; without the flush the server would
  // stay held against every other client.
  ~PointerGrab() {
    XUngrabServer(d_);
    XFlush(d_);
  }
  // A copy would ungrab a second time, ending the hold early.
  PointerGrab(const PointerGrab&) = delete;
  PointerGrab& operator=(const PointerGrab&) = delete;

 private:
  Display* d_;
};

class X11Input : public platform::InputEvents {
 public:
  // `x_` is declared before `keys_` and so is initialized first: it must copy the pointer before
  // `keys_` moves it away.
  X11Input(std::shared_ptr<X11Connection> x, TextInserter insert)
      : x_(x), keys_(std::move(x), std::move(insert)) {}

  // Takes no lock here: post() takes the connection's lock itself and releases it before inserting
  // text.
  KeyPost postKeyboardEvent(platform::Pid pid, const KeyEvent& event) override {
    return keys_.post(pid, event);
  }

  bool postMouseEvent(const MouseEvent& event) override {
    auto lock = x_->lock();
    Display* d = x_->xtestDisplay();
    if (!d) return false;
    const int x = clampCoordinate(event.location.x), y = clampCoordinate(event.location.y);
    X11ErrorTrap trap(d);
    // Declared after the trap, so it is released first and the ungrab still runs under the trap.
    PointerGrab grab(d);
    // Checked before the motion, so a refused event leaves the pointer where it was.
    if (!reachesTarget(d, x, y, event.target)) return false;
    // Screen -1 means the one the pointer is on. The motion comes first so that a button event
    // lands at the point; for other event types it is all that is sent.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    if (event.type == MouseEventType::Down || event.type == MouseEventType::Up) {
      // Double clicks come from the timing of the presses, as for a person.
      XTestFakeButtonEvent(d, buttonNumber(event.button), event.type == MouseEventType::Down, CurrentTime);
    }
    // Worked out before the destructors run, so the server is still held while errors are checked.
    return !trap.failed();
  }

  bool postScrollEvent(Point location, int32_t lines, platform::Pid target) override {
    auto lock = x_->lock();
    Display* d = x_->xtestDisplay();
    if (!d) return false;
    const int x = clampCoordinate(location.x), y = clampCoordinate(location.y);
    X11ErrorTrap trap(d);
    PointerGrab grab(d);
    if (!reachesTarget(d, x, y, target)) return false;
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    // Button 5 scrolls down: the content moves up.
    unsigned int button = lines < 0 ? 5 : 4;
    long clicks = std::labs(static_cast<long>(lines));
    // One press and release per line, at most 1000: -3 clicks button 5 three times, 5000 stops at
    // 1000, and 0 only moves the pointer.
    for (long i = 0; i < clicks && i < 1000; ++i) {
      XTestFakeButtonEvent(d, button, True, CurrentTime);
      XTestFakeButtonEvent(d, button, False, CurrentTime);
    }
    return !trap.failed();
  }

  std::optional<Point> pointerLocation() override {
    auto lock = x_->lock();
    Display* d = x_->display();
    if (!d) return std::nullopt;
    Window rootReturn = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    X11ErrorTrap trap(d);
    // XQueryPointer also returns False when the pointer is on another screen than this root; that
    // gives no location either.
    if (!XQueryPointer(d, DefaultRootWindow(d), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) ||
        trap.failed(false))
      return std::nullopt;
    return Point{static_cast<double>(rx), static_cast<double>(ry)};
  }

  void warpPointer(Point location) override {
    auto lock = x_->lock();
    Display* d = x_->display();
    if (!d) return;
    X11ErrorTrap trap(d);
    // With no source window and the root as destination, the coordinates are absolute. Unlike the
    // posting methods, this checks no target.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, clampCoordinate(location.x),
                 clampCoordinate(location.y));
    trap.failed();
  }

  // Every failure answers 0, the same as input that has just happened.
  double secondsSinceLastInput() override {
    auto lock = x_->lock();
    Display* d = x_->display();
    if (!d) return 0;
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(d, &event, &error)) return 0;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return 0;
    X11ErrorTrap trap(d);
    double seconds = 0;
    if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) && !trap.failed(false))
      seconds = info->idle / 1000.0;
    XFree(info);
    return seconds;
  }

 private:
  // Whether an event at the point reaches `target` (any process when 0).
  // Call with the lock held.
  bool reachesTarget(Display* d, int x, int y, platform::Pid target) {
    // With no target named, the window lookup is skipped; otherwise missing atoms count as not
    // reaching it.
    if (target == 0) return true;
    const EwmhAtoms* atoms = atoms_.get(*x_);
    return atoms && pointOwner(d, *atoms, x, y) == target;
  }

  static unsigned int buttonNumber(MouseButton b) {
    switch (b) {
      case MouseButton::Left:
        return 1;
      case MouseButton::Center:
        return 2;
      case MouseButton::Right:
        return 3;
    }
    return 1;
  }

  std::shared_ptr<X11Connection> x_;
  X11KeyDelivery keys_;
  EwmhAtomCache atoms_;
};

}  // namespace

// `insert` may be empty: post() tests it before trying insertion.
std::unique_ptr<platform::InputEvents> makeX11Input(std::shared_ptr<X11Connection> x, TextInserter insert) {
  return std::make_unique<X11Input>(std::move(x), std::move(insert));
}

}  // namespace tamsel::linuxdesk
