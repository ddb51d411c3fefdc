// Waiting for a client to catch up with the events sent to it: the window manager's ping.
#include "platform/linux/input/x11_ping.h"

#include <poll.h>
#include <time.h>

#include <cmath>

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tamsel::linuxdesk {
namespace {

// Sends a window a _NET_WM_PING message and watches the connection until the matching reply
// arrives, the time runs out or an X error is trapped. pingClient first checks through takesPings
// that the window lists the protocol, then selects the root events that carry the reply, sends,
// and alternates between isAnswer and short sleeps in poll. The deadline runs on the monotonic
// clock, so setting the system time neither stretches nor cuts the wait.
double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Wanted {
  Atom protocols, ping;
  Window window;
  long stamp;
};

// Runs inside XCheckIfEvent, so it must not call Xlib itself. An event it turns down, such as the
// answer to an earlier stamp, stays in the queue.
Bool isAnswer(Display*, XEvent* ev, XPointer arg) {
  const Wanted* w = reinterpret_cast<const Wanted*>(arg);
  return ev->type == ClientMessage && ev->xclient.message_type == w->protocols &&
         static_cast<Atom>(ev->xclient.data.l[0]) == w->ping && ev->xclient.data.l[1] == w->stamp &&
         static_cast<Window>(ev->xclient.data.l[2]) == w->window;
}

bool takesPings(Display* d, Window window, Atom ping) {
  Atom* protocols = nullptr;
  int n = 0;
  if (!XGetWMProtocols(d, window, &protocols, &n)) return false;
  bool takes = false;
  for (int i = 0; i < n; ++i) takes = takes || protocols[i] == ping;
  if (protocols) XFree(protocols);
  return takes;
}

}  // namespace

bool pingClient(Display* d, Window window, long stamp, double seconds) {
  X11ErrorTrap trap(d);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  if (!takesPings(d, window, ping)) {
    trap.failed(false);
    return false;
  }
  // Answers go to the root, to whoever listens for its children's changes.
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attributes{};
  // XSelectInput replaces this client's whole mask on the root, so the bits already chosen are
  // kept by or-ing them in.
  if (XGetWindowAttributes(d, root, &attributes) && !(attributes.your_event_mask & SubstructureNotifyMask))
    XSelectInput(d, root, attributes.your_event_mask | SubstructureNotifyMask);
  Wanted wanted{protocols, ping, window, stamp};
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(ping);
  ev.xclient.data.l[1] = wanted.stamp;
  ev.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
  const double deadline = now() + seconds;
  XEvent answer;
  while (!XCheckIfEvent(d, &answer, isAnswer, reinterpret_cast<XPointer>(&wanted))) {
    const double left = deadline - now();
    if (left <= 0 || trap.failed(false)) return false;
    // Sleeps at most 10 ms before the deadline and the error trap are looked at again. Rounding up
    // turns 3.2 ms left into 4; rounding down could give 0 and a busy loop.
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::ceil(std::fmin(left, 0.01) * 1000)));
  }
  return !trap.failed(false);
}

}  // namespace tamsel::linuxdesk
