#pragma once
// Points and rectangles in screen coordinates with y growing upward: the origin is the bottom-left corner of the
// first (primary) display. Placement rules are written in these coordinates; only the display seam (Displays)
// converts to and from Qt's y-down pixels, so the two never mix. A rectangle contains its minimum edges but not its
// maximum edges.

#include <algorithm>
#include <cmath>

namespace sorvane::platform {

struct ScreenPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct ScreenSize {
  double width = 0;
  double height = 0;
  bool operator==(const ScreenSize&) const = default;
};

struct ScreenRect {
  double x = 0;  // minimum x (left edge)
  double y = 0;  // minimum y (bottom edge)
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  ScreenPoint origin() const { return {x, y}; }
  ScreenSize size() const { return {width, height}; }
  ScreenPoint center() const { return {midX(), midY()}; }
  bool isEmpty() const { return width <= 0 || height <= 0; }

  // Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
  bool contains(ScreenPoint p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

  // The area of the overlap with `other` (0 when they do not overlap).
  double intersectionArea(const ScreenRect& other) const {
    const double w = std::min(maxX(), other.maxX()) - std::max(minX(), other.minX());
    const double h = std::min(maxY(), other.maxY()) - std::max(minY(), other.minY());
    return w > 0 && h > 0 ? w * h : 0;
  }

  ScreenRect withOrigin(ScreenPoint p) const { return {p.x, p.y, width, height}; }

  bool operator==(const ScreenRect&) const = default;
};

inline double distance(ScreenPoint a, ScreenPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace sorvane::platform
