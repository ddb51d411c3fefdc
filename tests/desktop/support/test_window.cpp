/*
 * Opens a coloured window on an X connection of its own and turns the key and button events
 * arriving there into plain records. open sets the title, pid, class and position before mapping,
 * then polls until the window manager lists the window and it is viewable. If that fails, the
 * partly built object is destroyed, which releases what was opened so far. Input waits in the
 * connection's queue until events is called, and each event is handed out once.
 */
#include "tests/desktop/support/test_window.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>

#include "platform/linux/x11/ewmh.h"
#include "tests/desktop/support/desktop_app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tamsel::desktoptest {

std::unique_ptr<TestWindow> TestWindow::open(const std::string& title, unsigned long rgb, int width,
                                             int height) {
  // Xlib's input methods follow the process's character locale, so it is set before XOpenIM is
  // called below.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::unique_ptr<TestWindow> t(new TestWindow);
  Display* d = linuxdesk::openDisplay();
  if (!d) return nullptr;
  t->display_ = d;
  XSetWindowAttributes a{};
  a.background_pixel = rgb;  // depth-24 TrueColor: the pixel is 0xRRGGBB
  a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | FocusChangeMask;
  t->window_ = XCreateWindow(d, DefaultRootWindow(d), 100, 100, width, height, 0, 24, InputOutput,
                             DefaultVisual(d, DefaultScreen(d)), CWBackPixel | CWEventMask, &a);
  Xutf8SetWMProperties(d, t->window_, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
  auto atoms = linuxdesk::EwmhAtoms::intern(d);
  XChangeProperty(d, t->window_, atoms.wmName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so a
  // pid_t must not be passed directly.
  long pid = getpid();
  XChangeProperty(d, t->window_, atoms.wmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  // Where asked: tests stack windows on purpose.
  XSizeHints* size = XAllocSizeHints();
  size->flags = USPosition | PPosition;
  size->x = 100;
  size->y = 100;
  XSetWMNormalHints(d, t->window_, size);
  XFree(size);
  XClassHint hint{const_cast<char*>("tamsel-test"), const_cast<char*>("TamselTest")};
  XSetClassHint(d, t->window_, &hint);
  XMapWindow(d, t->window_);
  XSync(d, False);
  // The input method is optional: without a context, events falls back to XLookupString.
  if (XIM im = XOpenIM(d, nullptr, nullptr, nullptr)) {
    t->inputMethod_ = im;
    t->inputContext_ = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                 t->window_, nullptr);
  }
  bool managed = eventually(
      [&] {
        auto clients = linuxdesk::clientsFrontToBack(d, atoms);
        bool listed = std::find(clients.begin(), clients.end(), t->window_) != clients.end();
        auto info = linuxdesk::describeWindow(d, atoms, t->window_);
        return listed && info && info->viewable;
      },
      10);
  if (!managed) return nullptr;
  pauseSeconds(0.3);
  return t;
}

TestWindow::~TestWindow() {
  if (!display_) return;
  // The context goes before the method it was created from, and both before the window and the
  // connection they use.
  if (inputContext_) XDestroyIC(static_cast<XIC>(inputContext_));
  if (inputMethod_) XCloseIM(static_cast<XIM>(inputMethod_));
  if (window_) XDestroyWindow(display_, window_);
  linuxdesk::closeDisplay(display_);
}

bool TestWindow::focus() {
  XRaiseWindow(display_, window_);
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  XSync(display_, False);
  // The server is asked until it names this window, for up to eventually's default 5 s, since the
  // window manager may also move the focus. The window must be viewable for XSetInputFocus, which
  // open has waited for.
  return eventually([&] {
    Window focused = None;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    return focused == window_;
  });
}

platform::Rect TestWindow::clientArea() {
  XWindowAttributes a{};
  XGetWindowAttributes(display_, window_, &a);
  int x = 0, y = 0;
  Window child = None;
  // A window manager may put the window inside a frame, which makes the x and y in its attributes
  // relative to that frame. Translating the window's own 0,0 to the root gives the true screen
  // position.
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {{double(x), double(y)}, {double(a.width), double(a.height)}};
}

std::vector<ReceivedEvent> TestWindow::events(double seconds, size_t atLeast) {
  std::vector<ReceivedEvent> out;
  double end = monotonicSeconds() + seconds;
  while (out.size() < atLeast && monotonicSeconds() < end) {
    // XNextEvent blocks on an empty queue, so it is called only when something is pending;
    // otherwise the deadline could be missed.
    if (XPending(display_) == 0) {
      pauseSeconds(0.01);
      continue;
    }
    XEvent ev;
    XNextEvent(display_, &ev);
    ReceivedEvent r{};
    switch (ev.type) {
      case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        // This continues the while loop, not the switch: a keyboard mapping change refreshes
        // Xlib's tables for later lookups but is not recorded or counted towards atLeast.
        continue;
      case KeyPress:
      case KeyRelease: {
        r.kind = ev.type == KeyPress ? ReceivedEvent::Kind::KeyDown : ReceivedEvent::Kind::KeyUp;
        r.detail = ev.xkey.keycode;
        r.state = ev.xkey.state;
        // Text is looked up for presses only, so a release has an empty text. A key that types
        // nothing, such as Shift, gives n = 0 and an empty text too.
        if (ev.type == KeyPress) {
          char buf[64] = {};
          KeySym ks = NoSymbol;
          Status status = 0;
          int n = inputContext_ ? Xutf8LookupString(static_cast<XIC>(inputContext_), &ev.xkey, buf,
                                                    sizeof buf - 1, &ks, &status)
                                : XLookupString(&ev.xkey, buf, sizeof buf - 1, &ks, nullptr);
          r.text.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
        }
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        r.kind = ev.type == ButtonPress ? ReceivedEvent::Kind::ButtonDown : ReceivedEvent::Kind::ButtonUp;
        r.detail = ev.xbutton.button;
        r.state = ev.xbutton.state;
        r.x = ev.xbutton.x;
        r.y = ev.xbutton.y;
        break;
      default:
        continue;
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace tamsel::desktoptest
