// The shared Xlib connection: opened on demand, reopened after the server went away, one lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Xlib's macros (Success, None, Bool ...) clash with the seam, so headers
// name its types without including it.
struct _XDisplay;

namespace tamsel::linuxdesk {

using XDisplay = ::_XDisplay;
using XWindow = unsigned long;
using XAtom = unsigned long;

/// One connection to the X server, opened on first use. A server that goes
/// away never ends the process: the connection is marked dead and reopened
/// on a later call (at most once a second). Calls through one connection
/// are serialised by its lock; hold `Lock` around every sequence of X calls.
class X11Connection {
 public:
  /// `name` is the display name; empty means $DISPLAY.
  explicit X11Connection(std::string name = "");
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  /// Held while using `display()`; recursive so helpers may nest.
  using Lock = std::unique_lock<std::recursive_mutex>;
  Lock lock() { return Lock(mutex_); }

  /// The open display, or null when there is none (no server, server gone).
  /// Call with the lock held.
  XDisplay* display();
  XWindow root();
  /// Whether there is no display or its server went away (answers read from
  /// it since are empty, not true). Call with the lock held.
  bool lost();
  /// The open display when its server offers XTEST (asked once per
  /// connection), else null. Call with the lock held.
  XDisplay* xtestDisplay();
  /// The interned atom (cached); 0 without a display.
  XAtom atom(const char* name);
  /// Counts the connections opened so far; cached server facts (atoms) are
  /// valid while it stays the same.
  int generation() const { return generation_; }
  /// Reads and drops queued events so the queue never grows.
  void drainEvents();

 private:
  void close();

  std::string name_;
  std::recursive_mutex mutex_;
  XDisplay* display_ = nullptr;
  int generation_ = 0;
  int xtestGeneration_ = -1;
  bool hasXtest_ = false;
  double lastAttempt_ = -1e9;
  std::vector<std::pair<std::string, XAtom>> atoms_;
};

/// Traps X protocol errors of the calling thread for its lifetime; the
/// process-wide handler records them instead of exiting.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(XDisplay* display);
  ~X11ErrorTrap();
  /// Tells whether any call failed; `sync` first waits for the server's
  /// answers (not needed after a call that itself waits for a reply).
  bool failed(bool sync = true);

 private:
  XDisplay* display_;
  int saved_;
};

/// Process-wide X set-up: threads and the error handlers. Idempotent.
void initX11();

/// Opens a private display connection (for worker threads); null when there
/// is none. Close it with `closeDisplay`.
XDisplay* openDisplay(const std::string& name = "");
void closeDisplay(XDisplay* display);
/// Whether a private connection's server went away.
bool displayDead(XDisplay* display);

// Window property reads. Each answers none when the window or property is
// missing or has another type or format.
std::optional<std::vector<unsigned long>> cardinalProperty(XDisplay* d, XWindow w, XAtom property,
                                                           XAtom type);
std::optional<std::string> textProperty(XDisplay* d, XWindow w, XAtom property, XAtom type);
std::optional<XWindow> windowProperty(XDisplay* d, XWindow w, XAtom property);
/// Both strings of WM_CLASS (instance, class).
std::optional<std::pair<std::string, std::string>> wmClass(XDisplay* d, XWindow w);
/// The atom's name; empty when unknown.
std::string atomName(XDisplay* d, XAtom atom);

}  // namespace tamsel::linuxdesk
