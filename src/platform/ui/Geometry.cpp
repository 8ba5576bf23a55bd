/*
 * Does the arithmetic behind rectangles, affine transforms and their short text forms. Rectangle
 * operations work on the standardised form, so a negative width or height gives the same answers
 * as the equal rectangle with a positive size, and they return new values instead of changing
 * their operands. Transforms are combined through concat(), where the order of the operands
 * decides which step acts first.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

Rect Rect::standardized() const {
  Rect r = *this;
  if (r.size.width < 0) {
    // The origin must move before the sign flips, because the shift needs the negative width: x 10
    // with width -4 becomes x 6 with width 4.
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

double Rect::min_x() const { return standardized().origin.x; }
double Rect::min_y() const { return standardized().origin.y; }
double Rect::max_x() const {
  const Rect r = standardized();
  return r.origin.x + r.size.width;
}
double Rect::max_y() const {
  const Rect r = standardized();
  return r.origin.y + r.size.height;
}
double Rect::mid_x() const { return (min_x() + max_x()) / 2; }
double Rect::mid_y() const { return (min_y() + max_y()) / 2; }

bool Rect::contains(Point p) const {
  return !empty() && p.x >= min_x() && p.x < max_x() && p.y >= min_y() && p.y < max_y();
}

// Unlike for a point, a shared maximum edge counts as inside, so a non-empty rectangle contains
// itself.
bool Rect::contains(const Rect& r) const {
  return !empty() && r.min_x() >= min_x() && r.max_x() <= max_x() && r.min_y() >= min_y() &&
         r.max_y() <= max_y();
}

bool Rect::intersects(const Rect& r) const { return !intersection(r).empty(); }

Rect Rect::intersection(const Rect& r) const {
  const double x0 = std::max(min_x(), r.min_x());
  const double y0 = std::max(min_y(), r.min_y());
  const double x1 = std::min(max_x(), r.max_x());
  const double y1 = std::min(max_y(), r.max_y());
  // Touching edges make x1 equal x0, as with 0..10 against 10..15, and give the null rectangle,
  // not a zero-width one at x 10.
  if (empty() || r.empty() || x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::united(const Rect& r) const {
  // An empty rectangle still has an origin, which would stretch the union towards it if it took
  // part.
  if (r.empty()) return standardized();
  if (empty()) return r.standardized();
  const double x0 = std::min(min_x(), r.min_x());
  const double y0 = std::min(min_y(), r.min_y());
  return {x0, y0, std::max(max_x(), r.max_x()) - x0, std::max(max_y(), r.max_y()) - y0};
}

Rect Rect::offset_by(double dx, double dy) const {
  Rect s = standardized();
  s.origin.x += dx;
  s.origin.y += dy;
  return s;
}

Rect Rect::inset_by(double dx, double dy) const {
  Rect s = standardized();
  s.origin.x += dx;
  s.origin.y += dy;
  s.size.width -= 2 * dx;
  s.size.height -= 2 * dy;
  // Width 10 inset by 6 on both sides gives -2, which later queries would standardise into a
  // rectangle 2 wide. A result of exactly zero passes and keeps its position.
  if (s.size.width < 0 || s.size.height < 0) return {};
  return s;
}

Rect Rect::inset_by(const EdgeInsets& in) const {
  Rect s = standardized();
  s.origin.x += in.left;
  s.origin.y += in.top;
  s.size.width -= in.left + in.right;
  s.size.height -= in.top + in.bottom;
  if (s.size.width < 0 || s.size.height < 0) return {};
  return s;
}

// Rounds the edges, not the size: y 1.2 with height 3.9 ends at 5.1, so the result runs from 1 to
// 6 with height 5.
Rect Rect::integral() const {
  const double x0 = std::floor(min_x()), y0 = std::floor(min_y());
  return {x0, y0, std::ceil(max_x()) - x0, std::ceil(max_y()) - y0};
}

AffineTransform AffineTransform::translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
AffineTransform AffineTransform::scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
AffineTransform AffineTransform::rotation(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

// The linear parts multiply, and this translation goes through t's linear part before t's own is
// added. Scaling by (2,3) and then moving by (10,20) takes (1,1) to (12,23).
AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
          c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

// The platform's "translate/scale/rotate a transform" put the new operation
// first, so it acts in the transform's own co-ordinates.
AffineTransform AffineTransform::translated(double x, double y) const { return translation(x, y).concat(*this); }
AffineTransform AffineTransform::scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
AffineTransform AffineTransform::rotated(double r) const { return rotation(r).concat(*this); }

AffineTransform AffineTransform::inverted() const {
  const double det = a * d - b * c;
  // A zero determinant flattens the plane and cannot be divided by. The caller gets the same
  // transform back with no other sign of failure.
  if (det == 0 || !std::isfinite(det)) return *this;
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
// A size has no position, so the translation is left out; a rotation can make a component
// negative.
Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

Rect AffineTransform::apply(const Rect& r) const {
  const Rect s = r.standardized();
  // Rotation or a negative scale can make any corner the extreme one, so all four are mapped
  // before the bounds are taken.
  const Point pts[4] = {apply(s.origin), apply(Point{s.max_x(), s.min_y()}), apply(Point{s.min_x(), s.max_y()}),
                        apply(Point{s.max_x(), s.max_y()})};
  double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
  for (const Point& p : pts) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

std::string format_number(double v) {
  if (v == 0) return "0";  // also folds -0
  char buf[64];
  if (std::nearbyint(v) == v && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // Once the zeros are gone a bare point may remain: -0.001 prints as -0.00, shrinks to "-0."
    // and then "-0", which the next line folds to "0".
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
  }
  return buf;
}

std::string to_string(Point p) { return "(" + format_number(p.x) + "," + format_number(p.y) + ")"; }
std::string to_string(Size s) { return format_number(s.width) + "x" + format_number(s.height); }
std::string to_string(const Rect& r) {
  return "(" + format_number(r.origin.x) + "," + format_number(r.origin.y) + "," + to_string(r.size) + ")";
}

}  // namespace platform::ui
