// X11-side probe for whether a popup menu is really up: finds an app's window, focuses it, sends keys or a click, and watches mapped popups.
//
//   menu_probe window PID              waits for PID's mapped top-level, prints its id
//   menu_probe activate WIN            asks the window manager (or, with none, the server) for WIN's focus
//   menu_probe keys WIN Alt_L+f        XTest keys, only while the focus is inside WIN
//                                      (KEY_DELAY_MS apart, if set)
//   menu_probe click X Y               XTest click of button 1
//   menu_probe watch SECS              prints the mapped override-redirect windows each time they change
//   menu_probe shot FILE.ppm           the root window as a PPM
//
// Keys go out only when the input focus is WIN or one of its descendants:
// otherwise it prints not_delivered and exits 3, so nothing lands elsewhere.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

static double now(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec + tv.tv_usec / 1e6;
}

static long pidOf(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &n,
                         &after, &data) == Success &&
      data && n == 1)
    pid = (long)*(unsigned long*)data;
  if (data) XFree(data);
  return pid;
}

// Depth-first: the first viewable window owned by pid with WM_STATE-like
// size (a client window, not openbox's frame).
static Window findClient(Display* d, Window w, long pid) {
  XWindowAttributes a;
  if (pidOf(d, w) == pid && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width > 50 &&
      !a.override_redirect)
    return w;
  Window root, parent, *kids = NULL;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) found = findClient(d, kids[i], pid);
  if (kids) XFree(kids);
  return found;
}

static int isInside(Display* d, Window w, Window top) {
  while (w && w != PointerRoot) {
    if (w == top) return 1;
    Window root, parent, *kids = NULL;
    unsigned int n;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    if (kids) XFree(kids);
    if (parent == root) return 0;
    w = parent;
  }
  return 0;
}

static int focusInside(Display* d, Window top) {
  Window f;
  int revert;
  XGetInputFocus(d, &f, &revert);
  return isInside(d, f, top);
}

static void activate(Display* d, Window w) {
  Window root = DefaultRootWindow(d);
  Window check = 0;
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW, &type,
                         &format, &n, &after, &data) == Success &&
      data && n == 1)
    check = *(Window*)data;
  if (data) XFree(data);
  if (check) {
    XEvent e = {0};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: honoured without a time check
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
  }
  XSync(d, False);
}

// Mapped override-redirect windows: where Qt's and GTK's popup menus live.
static int popups(Display* d, char* out, size_t size) {
  Window root, parent, *kids = NULL;
  unsigned int n = 0;
  out[0] = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
  int count = 0;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || !a.override_redirect || a.map_state != IsViewable) continue;
    if (a.width <= 1 || a.height <= 1) continue;
    char* name = NULL;
    XFetchName(d, kids[i], &name);
    size_t used = strlen(out);
    snprintf(out + used, size - used, " 0x%lx %dx%d+%d+%d '%s'", kids[i], a.width, a.height, a.x, a.y,
             name ? name : "");
    if (name) XFree(name);
    ++count;
  }
  if (kids) XFree(kids);
  return count;
}

static int keys(Display* d, Window w, const char* chord) {
  if (!focusInside(d, w)) {
    printf("not_delivered: the input focus is not in 0x%lx\n", w);
    return 3;
  }
  KeyCode codes[8];
  int n = 0;
  char buf[128];
  snprintf(buf, sizeof buf, "%s", chord);
  for (char* t = strtok(buf, "+"); t && n < 8; t = strtok(NULL, "+")) {
    KeySym s = XStringToKeysym(t);
    if (s == NoSymbol) {
      fprintf(stderr, "unknown key %s\n", t);
      return 2;
    }
    codes[n++] = XKeysymToKeycode(d, s);
  }
  // KEY_DELAY_MS: a person's pace between the events (XTest's own delay).
  const char* pace = getenv("KEY_DELAY_MS");
  unsigned long delay = pace ? strtoul(pace, NULL, 10) : 0;
  // KEY_DELAY_ONLY=K: the pause before the K-th event alone (0 = the first press).
  const char* only = getenv("KEY_DELAY_ONLY");
  int at = only ? atoi(only) : -1, k = 0;
#define PACE(k) ((at < 0 || (k) == at) ? delay : 0)
  // KEY_GRAB=1: the server grabbed across the events, as the helper sends them.
  const int grab = getenv("KEY_GRAB") && !strcmp(getenv("KEY_GRAB"), "1");
  if (grab) XGrabServer(d);
  for (int i = 0; i < n; ++i, ++k) XTestFakeKeyEvent(d, codes[i], True, i ? PACE(k) : 0);
  for (int i = n - 1; i >= 0; --i, ++k) XTestFakeKeyEvent(d, codes[i], False, PACE(k));
#undef PACE
  if (grab) XUngrabServer(d);
  XSync(d, False);
  return 0;
}

static int shot(Display* d, const char* file) {
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  XImage* img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return 1;
  FILE* f = fopen(file, "wb");
  if (!f) return 1;
  fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      unsigned char rgb[3] = {static_cast<unsigned char>((p >> 16) & 255), static_cast<unsigned char>((p >> 8) & 255), static_cast<unsigned char>(p & 255)};
      fwrite(rgb, 1, 3, f);
    }
  fclose(f);
  XDestroyImage(img);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  const char* cmd = argv[1];
  if (!strcmp(cmd, "window") && argc == 3) {
    long pid = atol(argv[2]);
    for (int i = 0; i < 300; ++i) {
      Window w = findClient(d, DefaultRootWindow(d), pid);
      if (w) {
        printf("0x%lx\n", w);
        return 0;
      }
      usleep(100000);
    }
    return 1;
  }
  if (!strcmp(cmd, "activate") && argc == 3) {
    Window w = strtoul(argv[2], NULL, 0);
    activate(d, w);
    for (int i = 0; i < 50; ++i) {
      if (focusInside(d, w)) return 0;
      // A window manager that left its check window behind answers nothing.
      if (i == 10) {
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
      }
      usleep(100000);
    }
    printf("focus did not reach 0x%lx\n", w);
    return 1;
  }
  if (!strcmp(cmd, "keys") && argc == 4) return keys(d, strtoul(argv[2], NULL, 0), argv[3]);
  if (!strcmp(cmd, "click") && argc == 4) {
    XTestFakeMotionEvent(d, -1, atoi(argv[2]), atoi(argv[3]), 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 50);
    XSync(d, False);
    return 0;
  }
  if (!strcmp(cmd, "watch") && argc == 3) {
    double end = now() + atof(argv[2]), start = now();
    char last[4096] = "?", cur[4096];
    int count = 0;
    while (now() < end) {
      count = popups(d, cur, sizeof cur);
      if (strcmp(cur, last)) {
        printf("t=%.2f popups=%d%s\n", now() - start, count, cur);
        fflush(stdout);
        strcpy(last, cur);
      }
      usleep(20000);
    }
    printf("end popups=%d\n", count);
    return 0;
  }
  if (!strcmp(cmd, "shot") && argc == 3) return shot(d, argv[2]);
  return 64;
}
