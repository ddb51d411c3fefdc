// Which top-level X window is an accessible window, by frame and name.
#include "platform/linux/x11/window_match.h"

#include <cmath>

namespace tamsel::linuxdesk {
namespace {

// As the window list and the accessible frame are compared elsewhere.
constexpr double kTolerance = 2;

bool near(const platform::Rect& a, const platform::Rect& b) {
  return std::fabs(a.minX() - b.minX()) < kTolerance && std::fabs(a.minY() - b.minY()) < kTolerance &&
         std::fabs(a.width() - b.width()) < kTolerance && std::fabs(a.height() - b.height()) < kTolerance;
}

// Extents are left, right, top, bottom; `sign` 1 grows the rectangle, -1 shrinks it.
platform::Rect adjusted(const platform::Rect& r, const std::vector<long>& e, double sign) {
  if (e.size() < 4) return r;
  const double l = static_cast<double>(e[0]), rt = static_cast<double>(e[1]);
  const double t = static_cast<double>(e[2]), b = static_cast<double>(e[3]);
  return {{r.minX() - sign * l, r.minY() - sign * t},
          {r.width() + sign * (l + rt), r.height() + sign * (t + b)}};
}

bool fits(const WindowCandidate& c, const platform::Rect& frame) {
  if (near(c.client, frame)) return true;
  if (c.gtkFrameExtents && near(adjusted(c.client, *c.gtkFrameExtents, -1), frame)) return true;
  return c.frameExtents && near(adjusted(c.client, *c.frameExtents, 1), frame);
}

// A toolkit that draws its own shadow or resize border without telling the
// window manager (GTK 4 under a manager without _GTK_FRAME_EXTENTS) reports
// a window inside its X window.
bool inside(const WindowCandidate& c, const platform::Rect& frame) {
  return frame.minX() > c.client.minX() - kTolerance && frame.minY() > c.client.minY() - kTolerance &&
         frame.maxX() < c.client.maxX() + kTolerance && frame.maxY() < c.client.maxY() + kTolerance &&
         frame.width() > 0 && frame.height() > 0;
}

const WindowCandidate* single(const std::vector<const WindowCandidate*>& fitting, const std::string& name) {
  if (fitting.size() == 1) return fitting.front();
  if (name.empty()) return nullptr;
  const WindowCandidate* named = nullptr;
  for (const WindowCandidate* c : fitting) {
    if (c->title != name) continue;
    if (named) return nullptr;
    named = c;
  }
  return named;
}

}  // namespace

const WindowCandidate* matchWindow(const std::vector<WindowCandidate>& all, const platform::Rect& frame,
                                   const std::string& name) {
  std::vector<const WindowCandidate*> fitting, holding;
  for (const auto& c : all) {
    if (fits(c, frame)) fitting.push_back(&c);
  }
  if (!fitting.empty()) return single(fitting, name);
  // Only a window of the same name may hold the frame loosely.
  if (name.empty()) return nullptr;
  for (const auto& c : all) {
    if (inside(c, frame) && c.title == name) holding.push_back(&c);
  }
  return holding.size() == 1 ? holding.front() : nullptr;
}

}  // namespace tamsel::linuxdesk
