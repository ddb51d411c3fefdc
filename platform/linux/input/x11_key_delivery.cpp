// Keyboard events for one X11 process and nobody else: XTest under its focus, its own window, or insertion.
#include "platform/linux/input/x11_key_delivery.h"

#include <time.h>

#include <set>
#include <vector>

#include "platform/linux/input/x11_keymap.h"
#include "platform/linux/input/x11_ping.h"
#include "platform/linux/input/x11_window_owners.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tamsel::linuxdesk {

using platform::KeyEvent;
using platform::KeyPost;
using platform::Pid;

namespace {

// How long borrowed keycodes keep their symbols after the key presses. A
// toolkit looks sent keys up in its own copy of the keymap, which Qt
// refreshes only some time after the change, so that route waits longer.
constexpr long kRemapHoldMs = 60;
constexpr long kSentRemapHoldMs = 300;
// How long typing waits for the client to take the keys sent before; a
// client that takes longer gets the next ones all the same.
constexpr double kCatchUpSeconds = 0.5;
// A process keeps its toolkit; the pid may be reused, so look again now and then.
constexpr double kToolkitLifetimeSeconds = 5;

void pause(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&ts, nullptr);
}

double nowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

unsigned int modifierMask(uint64_t flags) {
  unsigned int mask = 0;
  if (flags & (platform::kFlagControl | platform::kFlagCommand)) mask |= ControlMask;
  if (flags & platform::kFlagShift) mask |= ShiftMask;
  if (flags & platform::kFlagOption) mask |= Mod1Mask;
  return mask;
}

// Which shift level of the keycode types the keysym: 0, 1, or -1 (neither).
int levelOf(Display* d, KeyCode kc, KeySym ks) {
  for (int level = 0; level < 2; ++level)
    if (XkbKeycodeToKeysym(d, kc, 0, level) == ks) return level;
  return -1;
}

// Keycodes with no symbols, to borrow for characters the layout lacks.
std::vector<KeyCode> spareKeycodes(Display* d) {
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

void setKeysym(Display* d, KeyCode kc, KeySym ks) {
  KeySym syms[2] = {ks, ks};
  XChangeKeyboardMapping(d, kc, 2, syms, 1);
}

// The root's children: where a client's new top-level window shows up first,
// as soon as it is made and before any window manager has mapped it.
std::set<Window> rootChildren(Display* d) {
  std::set<Window> out;
  Window root = None, parent = None, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
  out.insert(children, children + n);
  if (children) XFree(children);
  return out;
}

// Whether a top-level window the process made since `before` was listed:
// a dialog or a second window, not a menu or tooltip (those bypass the
// window manager). Adds what it has placed to `before`; a new window that
// does not name its process yet is looked at again next time.
bool madeNewWindow(Display* d, const EwmhAtoms& atoms, Pid pid, std::set<Window>& before) {
  bool made = false;
  for (Window w : rootChildren(d)) {
    if (before.count(w)) continue;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.override_redirect) {
      before.insert(w);
      continue;
    }
    std::optional<Pid> owner = windowPid(d, atoms, w);
    if (owner) before.insert(w);
    made = made || owner == pid;
  }
  return made;
}

bool sameKey(const KeyEvent& a, const KeyEvent& b) {
  return a.keyCode == b.keyCode && a.flags == b.flags && a.unicode == b.unicode;
}

// Text that insertion may stand in for: line breaks and tabs are keys with
// effects of their own (activating, moving focus), not characters to insert.
bool insertable(const std::u16string& text) {
  for (char16_t c : text)
    if (c == u'\r' || c == u'\n' || c == u'\t') return false;
  return true;
}

}  // namespace

const char* keyRouteName(KeyRoute r) {
  switch (r) {
    case KeyRoute::FocusXTest:
      return "focus";
    case KeyRoute::WindowEvent:
      return "window";
    case KeyRoute::Insertion:
      return "insertion";
    case KeyRoute::Unrouted:
      break;
  }
  return "none";
}

/// Where the key presses of one event go, checked again before each run.
struct X11KeyDelivery::Sink {
  virtual ~Sink() = default;
  /// Right before a run of presses: false when the route no longer reaches
  /// the process alone (nothing of the run may be sent then).
  virtual bool begin(Display* d) = 0;
  /// One whole press and release of the key with these modifiers.
  virtual void tap(Display* d, KeyCode kc, uint64_t flags) = 0;
  virtual void end(Display* d) = 0;
  /// How long borrowed keycodes must keep their symbols after a run.
  virtual long remapHoldMs() const { return kRemapHoldMs; }
};

/// XTest while the process holds the focus. The server stays grabbed from
/// the focus check to the last press, so no other client (the window
/// manager, the user's click) can move the focus in between.
struct X11KeyDelivery::XTestSink : Sink {
  XTestSink(Pid pid, const EwmhAtoms& atoms, std::optional<std::optional<Window>> pinned)
      : pid(pid), atoms(atoms), pinned(pinned) {}
  bool begin(Display* d) override {
    XGrabServer(d);
    if (focusOwner(d, atoms) == pid && (!pinned || keyWindowOf(d, atoms, pid) == *pinned)) return true;
    end(d);
    return false;
  }
  void tap(Display* d, KeyCode kc, uint64_t flags) override {
    std::vector<KeyCode> mods;
    for (unsigned long m : modifierKeysyms(flags))
      if (KeyCode mk = XKeysymToKeycode(d, m)) mods.push_back(mk);
    for (KeyCode m : mods) XTestFakeKeyEvent(d, m, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  }
  void end(Display* d) override {
    XUngrabServer(d);
    XFlush(d);
  }
  Pid pid;
  const EwmhAtoms& atoms;
  /// For continuing keys, the window they must still go to.
  std::optional<std::optional<Window>> pinned;
};

/// Key events sent to the process's own window. With no event mask the
/// server gives a sent event to the client that made the window and to no
/// one else, whatever has the focus.
struct X11KeyDelivery::WindowSink : Sink {
  WindowSink(Pid pid, const EwmhAtoms& atoms, Window window) : pid(pid), atoms(atoms), window(window) {}
  bool begin(Display* d) override {
    return windowPid(d, atoms, window) == pid && keyWindowOf(d, atoms, pid) == window;
  }
  void tap(Display* d, KeyCode kc, uint64_t flags) override {
    XKeyEvent e{};
    e.display = d;
    e.window = window;
    e.root = DefaultRootWindow(d);
    e.subwindow = None;
    e.time = CurrentTime;
    e.x = e.y = e.x_root = e.y_root = 1;
    e.state = modifierMask(flags);
    e.keycode = kc;
    e.same_screen = True;
    e.type = KeyPress;
    XSendEvent(d, window, False, NoEventMask, reinterpret_cast<XEvent*>(&e));
    e.type = KeyRelease;
    XSendEvent(d, window, False, NoEventMask, reinterpret_cast<XEvent*>(&e));
  }
  void end(Display* d) override { XFlush(d); }
  long remapHoldMs() const override { return kSentRemapHoldMs; }
  Pid pid;
  const EwmhAtoms& atoms;
  Window window;
};

X11KeyDelivery::X11KeyDelivery(std::shared_ptr<X11Connection> x, TextInserter insert)
    : x_(std::move(x)), insert_(std::move(insert)) {}

KeyPost X11KeyDelivery::post(Pid pid, const KeyEvent& event) {
  auto lock = x_->lock();
  Display* d = x_->display();
  if (!d) return KeyPost::Failed;
  const EwmhAtoms* atoms = atoms_.get(*x_);
  if (!atoms || pid <= 0) return KeyPost::NoRoute;
  if (!event.down) {
    if (pressed_ && pressed_->first == pid && sameKey(pressed_->second, event)) {
      pressed_.reset();
      return KeyPost::Posted;
    }
    // A release without its press: nothing is held, so nothing is sent, but
    // it still reaches the process only where a route would.
    bool reachable = focusOwner(d, *atoms) == pid ||
                     (keyRoutesFor(toolkitOf(pid)).windowEvents && keyWindowOf(d, *atoms, pid));
    return reachable ? KeyPost::Posted : KeyPost::NoRoute;
  }
  pressed_.reset();
  if (event.flags & platform::kFlagFunction) return KeyPost::Failed;
  // Typing that goes on stays with the window it began in.
  std::optional<std::optional<Window>> pinned;
  if (event.continues) {
    auto it = keyWindows_.find(pid);
    if (it == keyWindows_.end()) return KeyPost::WindowChanged;
    X11ErrorTrap trap(d);
    if (keyWindowOf(d, *atoms, pid) != it->second.window) return KeyPost::WindowChanged;
    // Once the client has taken the keys before, whatever window they or a
    // request queued with them made it open (a dialog asking about a close)
    // is there to be seen. The first ping waits out the client's work on
    // those keys; the second, answered at once, leaves the least time for a
    // request to slip in unseen before the next keys.
    if (it->second.window && pingClient(d, *it->second.window, ++pings_, kCatchUpSeconds))
      pingClient(d, *it->second.window, ++pings_, kCatchUpSeconds);
    const bool changed = madeNewWindow(d, *atoms, pid, it->second.seen);
    trap.failed(false);
    if (changed) return KeyPost::WindowChanged;
    pinned = it->second.window;
  } else {
    X11ErrorTrap trap(d);
    keyWindows_[pid] = {keyWindowOf(d, *atoms, pid), rootChildren(d)};
    trap.failed(false);
  }
  KeyPost result = KeyPost::NoRoute;
  KeyRoute route = KeyRoute::Unrouted;
  if (Display* xt = x_->xtestDisplay()) {
    XTestSink sink(pid, *atoms, pinned);
    result = event.unicode.empty() ? press(xt, sink, event) : type(xt, sink, event.unicode);
    route = KeyRoute::FocusXTest;
  }
  if (result == KeyPost::NoRoute && keyRoutesFor(toolkitOf(pid)).windowEvents) {
    if (auto window = pinned ? *pinned : keyWindowOf(d, *atoms, pid)) {
      WindowSink sink(pid, *atoms, *window);
      result = event.unicode.empty() ? press(d, sink, event) : type(d, sink, event.unicode);
      route = KeyRoute::WindowEvent;
    }
  }
  lock.unlock();
  if (result == KeyPost::NoRoute && !event.unicode.empty() && insertable(event.unicode) && insert_) {
    switch (insert_(pid, event.unicode)) {
      case Insertion::Inserted:
        result = KeyPost::Posted;
        route = KeyRoute::Insertion;
        break;
      case Insertion::Uncertain:
        result = KeyPost::Failed;
        route = KeyRoute::Insertion;
        break;
      case Insertion::Refused:
        break;
    }
  }
  lastRoute_ = result == KeyPost::NoRoute ? KeyRoute::Unrouted : route;
  if (result == KeyPost::Posted) pressed_.emplace(pid, event);
  return result;
}

Toolkit X11KeyDelivery::toolkitOf(Pid pid) {
  const double now = nowSeconds();
  auto it = toolkits_.find(pid);
  if (it != toolkits_.end() && now - it->second.at < kToolkitLifetimeSeconds) return it->second.toolkit;
  Toolkit t = processToolkit(pid);
  toolkits_[pid] = {t, now};
  return t;
}

KeyPost X11KeyDelivery::press(Display* d, Sink& sink, const KeyEvent& event) {
  auto keysym = keysymForKeyCode(event.keyCode);
  if (!keysym) return KeyPost::Failed;
  KeyCode kc = XKeysymToKeycode(d, *keysym);
  if (kc == 0) return KeyPost::Failed;
  X11ErrorTrap trap(d);
  if (!sink.begin(d)) {
    trap.failed(false);
    return KeyPost::NoRoute;
  }
  sink.tap(d, kc, event.flags);
  sink.end(d);
  return trap.failed() ? KeyPost::Failed : KeyPost::Posted;
}

// Types the text in runs: the characters of a run that the layout lacks are
// put on spare keycodes first and taken off after a pause, so that clients
// look the keys up while the borrowed symbols are in place.
KeyPost X11KeyDelivery::type(Display* d, Sink& sink, const std::u16string& text) {
  X11ErrorTrap trap(d);
  std::vector<KeySym> keysyms;
  for (char32_t cp : codePoints(text))
    if (auto ks = keysymForCodePoint(cp)) keysyms.push_back(*ks);  // control characters type nothing
  std::vector<KeyCode> spare;
  bool sparesRead = false, ok = true, sent = false;
  size_t i = 0;
  // Nothing to type still needs the route: an empty run reaches no one else.
  if (keysyms.empty()) {
    if (!sink.begin(d)) return KeyPost::NoRoute;
    sink.end(d);
    return KeyPost::Posted;
  }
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
    if (runEnd == i) return KeyPost::Failed;  // not one spare keycode
    for (const auto& [ks, kc] : borrowed) setKeysym(d, kc, ks);
    if (!borrowed.empty()) XSync(d, False);
    if (!sink.begin(d)) {
      for (const auto& [ks, kc] : borrowed) setKeysym(d, kc, NoSymbol);
      trap.failed();
      return sent ? KeyPost::Failed : KeyPost::NoRoute;
    }
    for (; i < runEnd; ++i) {
      KeySym ks = keysyms[i];
      KeyCode kc = 0;
      for (const auto& [bks, bkc] : borrowed)
        if (bks == ks) kc = bkc;
      if (kc) {
        sink.tap(d, kc, 0);
        continue;
      }
      kc = XKeysymToKeycode(d, ks);
      int level = kc ? levelOf(d, kc, ks) : -1;
      if (level < 0) {
        ok = false;
        continue;
      }
      sink.tap(d, kc, level == 1 ? uint64_t{platform::kFlagShift} : uint64_t{0});
    }
    sink.end(d);
    sent = true;
    if (!borrowed.empty()) {
      XSync(d, False);
      pause(sink.remapHoldMs());
      for (const auto& [ks, kc] : borrowed) setKeysym(d, kc, NoSymbol);
    }
  }
  return !trap.failed() && ok ? KeyPost::Posted : KeyPost::Failed;
}

}  // namespace tamsel::linuxdesk
