#include "platform/linux/x11_input.h"

#include <time.h>

#include <cmath>
#include <cstdlib>

#include "platform/linux/x11_keymap.h"
#include "platform/linux/x11_windows.h"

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

void pause(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&ts, nullptr);
}

// How long borrowed keycodes keep their symbols after the key presses.
constexpr long kRemapHoldMs = 60;

// X carries coordinates as signed 16-bit numbers, so larger values are cut to that range before
// rounding: 40000.2 gives 32767 and -0.6 gives -1. NaN and infinities give 0, since lround has no
// defined result for them.
int clampCoordinate(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
}

class X11Input : public platform::InputEvents {
 public:
  explicit X11Input(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {}

  KeyPost postKeyboardEvent(platform::Pid pid, const KeyEvent& event) override {
    auto lock = x_->lock();
    Display* d = xtest();
    if (!d) return KeyPost::Failed;
    // XTest types into whatever holds the input focus: only the target
    // itself may hold it, or the keys would land in the user's window.
    if (!focusBelongsTo(d, pid)) return KeyPost::NoRoute;
    // Text travels whole on the key-down; its key-up has nothing left to do.
    if (!event.unicode.empty()) {
      if (!event.down) return KeyPost::Posted;
      return typeText(d, event.unicode) ? KeyPost::Posted : KeyPost::Failed;
    }
    auto keysym = keysymForKeyCode(event.keyCode);
    if (!keysym) return KeyPost::Failed;
    KeyCode kc = XKeysymToKeycode(d, *keysym);
    if (kc == 0) return KeyPost::Failed;
    auto mods = modifierKeysyms(event.flags);
    X11ErrorTrap trap(d);
    if (event.down) {
      for (unsigned long m : mods) pressKeysym(d, m, True);
      XTestFakeKeyEvent(d, kc, True, CurrentTime);
    } else {
      XTestFakeKeyEvent(d, kc, False, CurrentTime);
      for (auto it = mods.rbegin(); it != mods.rend(); ++it) pressKeysym(d, *it, False);
    }
    return trap.failed() ? KeyPost::Failed : KeyPost::Posted;
  }

  bool postMouseEvent(const MouseEvent& event) override {
    auto lock = x_->lock();
    Display* d = xtest();
    if (!d) return false;
    X11ErrorTrap trap(d);
    XTestFakeMotionEvent(d, -1, clampCoordinate(event.location.x), clampCoordinate(event.location.y),
                         CurrentTime);
    if (event.type == MouseEventType::Down || event.type == MouseEventType::Up) {
      // Double clicks come from the timing of the presses, as for a person.
      XTestFakeButtonEvent(d, buttonNumber(event.button), event.type == MouseEventType::Down, CurrentTime);
    }
    return !trap.failed();
  }

  bool postScrollEvent(Point location, int32_t lines) override {
    auto lock = x_->lock();
    Display* d = xtest();
    if (!d) return false;
    X11ErrorTrap trap(d);
    XTestFakeMotionEvent(d, -1, clampCoordinate(location.x), clampCoordinate(location.y), CurrentTime);
    // Button 5 scrolls down: the content moves up.
    unsigned int button = lines < 0 ? 5 : 4;
    long clicks = std::labs(static_cast<long>(lines));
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
    // The query waits for its reply, so the trap needs no extra sync. It also returns false when
    // the pointer is on another screen.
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
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, clampCoordinate(location.x),
                 clampCoordinate(location.y));
    // The result is dropped, but the call waits for the server, so an error of the warp arrives
    // while the trap is still in place.
    trap.failed();
  }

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
    // The idle time comes in milliseconds: 2500 gives 2.5 seconds. Without an answer the result
    // stays 0, the same as input just now.
    if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) && !trap.failed(false))
      seconds = info->idle / 1000.0;
    XFree(info);
    return seconds;
  }

 private:
  // The display when it offers XTEST. Call with the lock held.
  Display* xtest() {
    Display* d = x_->display();
    if (!d) return nullptr;
    if (xtestGeneration_ != x_->generation()) {
      int event = 0, error = 0, major = 0, minor = 0;
      hasXtest_ = XTestQueryExtension(d, &event, &error, &major, &minor);
      xtestGeneration_ = x_->generation();
    }
    return hasXtest_ ? d : nullptr;
  }

  // Whether the window with the input focus, or one of its ancestors,
  // names `pid` as its owner. Call with the lock held.
  bool focusBelongsTo(Display* d, platform::Pid pid) {
    const EwmhAtoms* atoms = atoms_.get(*x_);
    if (!atoms || pid <= 0) return false;
    X11ErrorTrap trap(d);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    Window root = DefaultRootWindow(d);
    for (int depth = 0; focus != None && focus != PointerRoot && focus != root && depth < 64; ++depth) {
      if (std::optional<platform::Pid> owner = windowPid(d, *atoms, focus)) return *owner == pid;
      Window rootReturn = None, parent = None, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(d, focus, &rootReturn, &parent, &children, &count)) break;
      if (children) XFree(children);
      focus = parent;
    }
    trap.failed(false);
    return false;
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

  static void pressKeysym(Display* d, unsigned long keysym, Bool down) {
    KeyCode kc = XKeysymToKeycode(d, keysym);
    if (kc) XTestFakeKeyEvent(d, kc, down, CurrentTime);
  }

  // Which shift level of the keycode types the keysym: 0, 1, or -1 (neither).
  static int levelOf(Display* d, KeyCode kc, KeySym ks) {
    for (int level = 0; level < 2; ++level)
      if (XkbKeycodeToKeysym(d, kc, 0, level) == ks) return level;
    return -1;
  }

  // Keycodes with no symbols, to borrow for characters the layout lacks.
  static std::vector<KeyCode> spareKeycodes(Display* d) {
    std::vector<KeyCode> spare;
    int minKc = 0, maxKc = 0, perKc = 0;
    XDisplayKeycodes(d, &minKc, &maxKc);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minKc), maxKc - minKc + 1, &perKc);
    if (!map) return spare;
    for (int kc = maxKc; kc >= minKc; --kc) {
      bool empty = true;
      for (int i = 0; i < perKc && empty; ++i) empty = map[(kc - minKc) * perKc + i] == NoSymbol;
      if (empty) spare.push_back(static_cast<KeyCode>(kc));
    }
    XFree(map);
    return spare;
  }

  static void tap(Display* d, KeyCode kc, bool shift) {
    KeyCode shiftKc = shift ? XKeysymToKeycode(d, XK_Shift_L) : 0;
    if (shiftKc) XTestFakeKeyEvent(d, shiftKc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    if (shiftKc) XTestFakeKeyEvent(d, shiftKc, False, CurrentTime);
  }

  static void setKeysym(Display* d, KeyCode kc, KeySym ks) {
    KeySym syms[2] = {ks, ks};
    XChangeKeyboardMapping(d, kc, 2, syms, 1);
  }

  // Types the text in runs: the characters of a run that the layout lacks
  // are put on spare keycodes first and taken off after a pause, so that
  // clients look the keys up while the borrowed symbols are in place.
  bool typeText(Display* d, const std::u16string& text) {
    X11ErrorTrap trap(d);
    std::vector<KeySym> keysyms;
    for (char32_t cp : codePoints(text))
      if (auto ks = keysymForCodePoint(cp)) keysyms.push_back(*ks);  // control characters type nothing
    std::vector<KeyCode> spare;
    bool sparesRead = false, ok = true;
    size_t i = 0;
    while (i < keysyms.size()) {
      std::vector<std::pair<KeySym, KeyCode>> borrowed;
      size_t runEnd = i;
      for (; runEnd < keysyms.size(); ++runEnd) {
        KeySym ks = keysyms[runEnd];
        KeyCode kc = XKeysymToKeycode(d, ks);
        if (kc && levelOf(d, kc, ks) >= 0) continue;
        bool known = false;
        for (const auto& [bks, bkc] : borrowed) known = known || bks == ks;
        if (known) continue;
        if (!sparesRead) spare = spareKeycodes(d), sparesRead = true;
        if (borrowed.size() >= spare.size()) break;
        borrowed.emplace_back(ks, spare[borrowed.size()]);
      }
      if (runEnd == i) return false;  // not one spare keycode
      for (const auto& [ks, kc] : borrowed) setKeysym(d, kc, ks);
      if (!borrowed.empty()) XSync(d, False);
      for (; i < runEnd; ++i) {
        KeySym ks = keysyms[i];
        KeyCode kc = 0;
        for (const auto& [bks, bkc] : borrowed)
          if (bks == ks) kc = bkc;
        if (kc) {
          tap(d, kc, false);
          continue;
        }
        kc = XKeysymToKeycode(d, ks);
        int level = kc ? levelOf(d, kc, ks) : -1;
        if (level < 0) {
          ok = false;
          continue;
        }
        tap(d, kc, level == 1);
      }
      if (!borrowed.empty()) {
        XSync(d, False);
        pause(kRemapHoldMs);
        for (const auto& [ks, kc] : borrowed) setKeysym(d, kc, NoSymbol);
      }
    }
    return !trap.failed() && ok;
  }

  std::shared_ptr<X11Connection> x_;
  EwmhAtomCache atoms_;
  int xtestGeneration_ = -1;
  bool hasXtest_ = false;
};

}  // namespace

std::unique_ptr<platform::InputEvents> makeX11Input(std::shared_ptr<X11Connection> x) {
  return std::make_unique<X11Input>(std::move(x));
}

}  // namespace tamsel::linuxdesk
