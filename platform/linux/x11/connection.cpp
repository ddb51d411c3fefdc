// The shared Xlib connection: opened on demand, reopened after the server went away, one lock.
#include "platform/linux/x11/connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <set>

namespace tamsel::linuxdesk {
namespace {

thread_local int trappedErrors = 0;

int recordError(Display*, XErrorEvent*) {
  ++trappedErrors;
  return 0;
}

// Xlib calls this, then the exit handler; staying silent keeps stderr clean.
int quietIOError(Display*) { return 0; }

std::mutex& deadMutex() {
  static std::mutex m;
  return m;
}
std::set<Display*>& deadDisplays() {
  static std::set<Display*> s;
  return s;
}

// Replaces Xlib's exit(): the display is only marked unusable.
void markDead(Display* d, void*) {
  std::lock_guard<std::mutex> g(deadMutex());
  deadDisplays().insert(d);
}

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

void initX11() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(recordError);
    XSetIOErrorHandler(quietIOError);
  });
}

Display* openDisplay(const std::string& name) {
  initX11();
  Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (d) XSetIOErrorExitHandler(d, markDead, nullptr);
  return d;
}

bool displayDead(Display* display) {
  std::lock_guard<std::mutex> g(deadMutex());
  return deadDisplays().count(display) > 0;
}

void closeDisplay(Display* display) {
  if (!display) return;
  XCloseDisplay(display);
  std::lock_guard<std::mutex> g(deadMutex());
  deadDisplays().erase(display);
}

X11Connection::X11Connection(std::string name) : name_(std::move(name)) { initX11(); }

X11Connection::~X11Connection() { close(); }

void X11Connection::close() {
  closeDisplay(display_);
  display_ = nullptr;
  atoms_.clear();
}

Display* X11Connection::display() {
  if (display_ && displayDead(display_)) close();
  if (display_) return display_;
  double now = monotonicSeconds();
  if (now - lastAttempt_ < 1.0) return nullptr;
  lastAttempt_ = now;
  display_ = openDisplay(name_);
  if (display_) ++generation_;
  return display_;
}

bool X11Connection::lost() { return !display_ || displayDead(display_); }

Window X11Connection::root() {
  Display* d = display();
  return d ? DefaultRootWindow(d) : None;
}

Display* X11Connection::xtestDisplay() {
  Display* d = display();
  if (!d) return nullptr;
  if (xtestGeneration_ != generation_) {
    int event = 0, error = 0, major = 0, minor = 0;
    hasXtest_ = XTestQueryExtension(d, &event, &error, &major, &minor);
    xtestGeneration_ = generation_;
  }
  return hasXtest_ ? d : nullptr;
}

Atom X11Connection::atom(const char* name) {
  Display* d = display();
  if (!d) return None;
  for (const auto& [n, a] : atoms_)
    if (n == name) return a;
  Atom a = XInternAtom(d, name, False);
  atoms_.emplace_back(name, a);
  return a;
}

void X11Connection::drainEvents() {
  Display* d = display();
  if (!d) return;
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
  }
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), saved_(trappedErrors) { trappedErrors = 0; }

X11ErrorTrap::~X11ErrorTrap() { trappedErrors += saved_; }

bool X11ErrorTrap::failed(bool sync) {
  if (display_ && sync) XSync(display_, False);
  return trappedErrors > 0 || (display_ && displayDead(display_));
}

namespace {
// One property read; returns the raw items or none.
struct RawProperty {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~RawProperty() {
    if (data) XFree(data);
  }
};

bool readProperty(Display* d, Window w, Atom property, Atom type, RawProperty* out) {
  if (!d || w == None || property == None) return false;
  unsigned long after = 0;
  X11ErrorTrap trap(d);
  int rc = XGetWindowProperty(d, w, property, 0, 1 << 20, False, type, &out->type, &out->format, &out->count,
                              &after, &out->data);
  if (trap.failed(false) || rc != Success || !out->data) return false;
  return type == AnyPropertyType || out->type == type;
}
}  // namespace

std::optional<std::vector<unsigned long>> cardinalProperty(Display* d, Window w, Atom property, Atom type) {
  RawProperty p;
  if (!readProperty(d, w, property, type, &p) || p.format != 32) return std::nullopt;
  // Format 32 items arrive as longs whatever the machine's long size.
  auto* items = reinterpret_cast<unsigned long*>(p.data);
  return std::vector<unsigned long>(items, items + p.count);
}

std::optional<std::string> textProperty(Display* d, Window w, Atom property, Atom type) {
  RawProperty p;
  if (!readProperty(d, w, property, type, &p) || p.format != 8) return std::nullopt;
  return std::string(reinterpret_cast<char*>(p.data), p.count);
}

std::optional<Window> windowProperty(Display* d, Window w, Atom property) {
  auto v = cardinalProperty(d, w, property, XA_WINDOW);
  if (!v || v->empty()) return std::nullopt;
  return static_cast<Window>((*v)[0]);
}

std::optional<std::pair<std::string, std::string>> wmClass(Display* d, Window w) {
  auto raw = textProperty(d, w, XA_WM_CLASS, XA_STRING);
  if (!raw) return std::nullopt;
  size_t nul = raw->find('\0');
  std::string instance = raw->substr(0, nul);
  std::string cls;
  if (nul != std::string::npos) {
    cls = raw->substr(nul + 1);
    if (auto end = cls.find('\0'); end != std::string::npos) cls.resize(end);
  }
  return std::make_pair(instance, cls);
}

std::string atomName(Display* d, Atom atom) {
  if (!d || atom == None) return "";
  X11ErrorTrap trap(d);
  char* n = XGetAtomName(d, atom);
  if (trap.failed(false) || !n) {
    if (n) XFree(n);
    return "";
  }
  std::string s(n);
  XFree(n);
  return s;
}

}  // namespace tamsel::linuxdesk
