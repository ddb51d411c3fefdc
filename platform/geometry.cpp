/*
 * Rectangle tests that accept negative sizes: overlap and containment compare edges sorted by the
 * min and max accessors, so an origin x of 10 with width -4 spans 6 to 10.
 */
#include "platform/geometry.h"

#include <algorithm>
#include <cmath>

namespace tamsel::platform {

double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }
bool Rect::isEmpty() const { return size.width == 0 || size.height == 0; }

bool Rect::intersects(const Rect& o) const {
  if (isEmpty() || o.isEmpty()) return false;
  // Strict comparisons: rectangles that merely share an edge do not intersect.
  return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
}

bool Rect::contains(const Rect& o) const {
  if (isEmpty() || o.isEmpty()) return false;
  return minX() <= o.minX() && minY() <= o.minY() && o.maxX() <= maxX() && o.maxY() <= maxY();
}

bool Rect::contains(Point p) const {
  if (isEmpty()) return false;
  // Left and top edges count as inside, right and bottom do not, so adjacent rectangles never both
  // claim a point.
  return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

}  // namespace tamsel::platform
