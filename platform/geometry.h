#pragma once

namespace tamsel::platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

/// A rectangle in screen points, origin at the top left of the main display.
/// Width and height may be negative; the predicates below standardize first,
/// as the platform's rectangle geometry does.
struct Rect {
  Point origin;
  Size size;
  bool operator==(const Rect&) const = default;

  double minX() const;
  double minY() const;
  double maxX() const;
  double maxY() const;
  double width() const;   ///< absolute width
  double height() const;  ///< absolute height
  bool isEmpty() const;   ///< zero width or height
  bool intersects(const Rect& other) const;
  bool contains(const Rect& other) const;
  bool contains(Point p) const;
};

struct Range {
  long long location = 0;
  long long length = 0;
  bool operator==(const Range&) const = default;
};

}  // namespace tamsel::platform
