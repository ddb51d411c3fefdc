// Capturing a window's pixels as RGBA, from its off-screen copy where the server keeps one.
#include "platform/linux/x11/capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/linux/x11/shared_image.h"

namespace tamsel::linuxdesk {
namespace {

using platform::CaptureResult;
using platform::Image;

int shiftOf(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  unsigned long v = (pixel & mask) >> shiftOf(mask);
  unsigned long max = mask >> shiftOf(mask);
  return static_cast<uint8_t>(max == 255 ? v : v * 255 / max);
}

// The usual layout of 24- and 32-bit visuals: one little-endian word per
// pixel, 0xAARRGGBB; read a word at a time, it is most of a capture's cost.
bool isNativeArgb(const XImage* img, unsigned long rm, unsigned long gm, unsigned long bm) {
  return img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
         std::endian::native == std::endian::little && rm == 0xff0000 && gm == 0xff00 && bm == 0xff;
}

// RGBA in memory is 0xAABBGGRR as a little-endian word.
inline uint32_t argbToRgba(uint32_t p, uint32_t opaque) {
  return (p >> 16 & 0xffu) | (p & 0xff00ff00u) | (p & 0xffu) << 16 | opaque;
}

void blitArgbRows(XImage* img, bool withAlpha, Image* out, int dx, int dy) {
  int x0 = std::max(0, -dx), x1 = std::min(img->width, out->width - dx);
  if (x1 <= x0) return;
  const uint32_t opaque = withAlpha ? 0 : 0xff000000u;
  for (int y = std::max(0, -dy); y < img->height && dy + y < out->height; ++y) {
    const auto* s = reinterpret_cast<const uint8_t*>(img->data) +
                    static_cast<size_t>(y) * img->bytes_per_line + static_cast<size_t>(x0) * 4;
    uint8_t* o = &out->rgba[(static_cast<size_t>(dy + y) * out->width + dx + x0) * 4];
    int x = x0;
    // Four pixels a step, which the compiler turns into vector operations.
    for (; x + 4 <= x1; x += 4, s += 16, o += 16) {
      uint32_t p[4];
      std::memcpy(p, s, 16);
      for (uint32_t& v : p) v = argbToRgba(v, opaque);
      std::memcpy(o, p, 16);
    }
    for (; x < x1; ++x, s += 4, o += 4) {
      uint32_t p;
      std::memcpy(&p, s, 4);
      p = argbToRgba(p, opaque);
      std::memcpy(o, &p, 4);
    }
  }
}

// Copies `img` into `out` at (dx, dy); masks come from the drawable's visual.
void blit(XImage* img, const Visual* visual, int depth, Image* out, int dx, int dy) {
  unsigned long rm = visual ? visual->red_mask : img->red_mask;
  unsigned long gm = visual ? visual->green_mask : img->green_mask;
  unsigned long bm = visual ? visual->blue_mask : img->blue_mask;
  unsigned long am = depth == 32 ? ~(rm | gm | bm) & 0xffffffffUL : 0;
  if (isNativeArgb(img, rm, gm, bm) && (am == 0 || am == 0xff000000UL)) {
    blitArgbRows(img, am != 0, out, dx, dy);
    return;
  }
  for (int y = 0; y < img->height; ++y) {
    int oy = dy + y;
    if (oy < 0 || oy >= out->height) continue;
    for (int x = 0; x < img->width; ++x) {
      int ox = dx + x;
      if (ox < 0 || ox >= out->width) continue;
      unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &out->rgba[(static_cast<size_t>(oy) * out->width + ox) * 4];
      o[0] = channel(p, rm);
      o[1] = channel(p, gm);
      o[2] = channel(p, bm);
      o[3] = am ? channel(p, am) : 255;
    }
  }
}

struct Geometry {
  int x = 0, y = 0;  // root coordinates of the drawable's origin
  int width = 0, height = 0;
  int depth = 0;
  Visual* visual = nullptr;
  bool viewable = false;
};

bool geometryOf(Display* d, Window w, Geometry* g) {
  XWindowAttributes a{};
  Window child = None;
  X11ErrorTrap trap(d);
  if (!XGetWindowAttributes(d, w, &a) || trap.failed(false)) return false;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g->x, &g->y, &child) || trap.failed(false))
    return false;
  g->width = a.width, g->height = a.height, g->depth = a.depth, g->visual = a.visual;
  g->viewable = a.map_state == IsViewable;
  return true;
}

// Reads `rect` (drawable coordinates, clipped to the drawable) into `out`
// at its offset from `origin`: through `shared` memory when given and the
// server allows it, else over the socket.
bool readInto(X11Connection& x, Drawable src, int srcW, int srcH, int rx, int ry, int rw, int rh,
              const Visual* visual, int depth, Image* out, int ox, int oy, SharedPixels* shared,
              PixelTransfer* used) {
  Display* d = x.display();
  int x0 = std::max(rx, 0), y0 = std::max(ry, 0);
  int x1 = std::min(rx + rw, srcW), y1 = std::min(ry + rh, srcH);
  if (x1 <= x0 || y1 <= y0) return true;  // nothing visible: stays blank
  if (shared) {
    if (XImage* img = shared->read(x, src, depth, x0, y0, x1 - x0, y1 - y0)) {
      blit(img, visual, depth, out, ox + (x0 - rx), oy + (y0 - ry));
      *used = PixelTransfer::SharedMemory;
      return true;
    }
  }
  *used = PixelTransfer::Socket;
  X11ErrorTrap trap(d);
  XImage* img = XGetImage(d, src, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                          AllPlanes, ZPixmap);
  if (trap.failed(false) || !img) {
    if (img) XDestroyImage(img);
    return false;
  }
  blit(img, visual, depth, out, ox + (x0 - rx), oy + (y0 - ry));
  XDestroyImage(img);
  return true;
}

}  // namespace

bool keepWindowContents(XDisplay* d) {
  int event = 0, error = 0, major = 0, minor = 2;
  if (!d || !XCompositeQueryExtension(d, &event, &error)) return false;
  if (!XCompositeQueryVersion(d, &major, &minor) || (major == 0 && minor < 2)) return false;
  X11ErrorTrap trap(d);
  XCompositeRedirectSubwindows(d, DefaultRootWindow(d), CompositeRedirectAutomatic);
  return !trap.failed();
}

CaptureResult captureRegion(X11Connection& x, XWindow frame, const platform::Rect& bounds,
                            SharedPixels* shared, PixelTransfer* used) {
  PixelTransfer ignored = PixelTransfer::Socket;
  if (!used) used = &ignored;
  CaptureResult r;
  Display* d = x.display();
  if (!d) {
    r.error = "The X display cannot be opened.";
    return r;
  }
  int w = static_cast<int>(std::lround(bounds.width())), h = static_cast<int>(std::lround(bounds.height()));
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    r.error = "The window has no area to capture.";
    return r;
  }
  Geometry g;
  if (!geometryOf(d, frame, &g)) {
    r.error = "The window is gone.";
    return r;
  }
  if (!g.viewable) {
    r.error = "The window is not on screen.";
    return r;
  }
  r.image.width = w;
  r.image.height = h;
  r.image.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  int rx = static_cast<int>(std::lround(bounds.minX())) - g.x,
      ry = static_cast<int>(std::lround(bounds.minY())) - g.y;

  // The window's own copy when the server keeps one; the screen otherwise.
  bool done = false;
  {
    X11ErrorTrap trap(d);
    Pixmap pm = XCompositeNameWindowPixmap(d, frame);
    if (!trap.failed() && pm != None) {
      done =
          readInto(x, pm, g.width, g.height, rx, ry, w, h, g.visual, g.depth, &r.image, 0, 0, shared, used);
      XFreePixmap(d, pm);
    }
  }
  if (!done) {
    Window root = DefaultRootWindow(d);
    XWindowAttributes ra{};
    if (!XGetWindowAttributes(d, root, &ra)) {
      r.error = "The screen cannot be read.";
      return r;
    }
    std::fill(r.image.rgba.begin(), r.image.rgba.end(), 0);
    if (!readInto(x, root, ra.width, ra.height, g.x + rx, g.y + ry, w, h, ra.visual, ra.depth, &r.image, 0, 0,
                  shared, used)) {
      r.error = "The screen cannot be read.";
      return r;
    }
  }
  r.ok = true;
  return r;
}

Image resizeImage(Image image, int width, int height) {
  if (width <= 0 || height <= 0 || (width == image.width && height == image.height) || image.width <= 0 ||
      image.height <= 0)
    return image;
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    int sy = static_cast<int>(static_cast<long long>(y) * image.height / height);
    for (int x = 0; x < width; ++x) {
      int sx = static_cast<int>(static_cast<long long>(x) * image.width / width);
      const uint8_t* s = &image.rgba[(static_cast<size_t>(sy) * image.width + sx) * 4];
      std::copy(s, s + 4, &out.rgba[(static_cast<size_t>(y) * width + x) * 4]);
    }
  }
  return out;
}

}  // namespace tamsel::linuxdesk
