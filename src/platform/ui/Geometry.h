#pragma once
// Plain geometry in points: points, sizes, rectangles, edge insets and 2-D
// affine transforms. Rectangles follow the platform's rules: y grows
// downwards, a rectangle with a negative size is standardised before any
// query, and an empty intersection is the null rectangle.

#include <string>

namespace platform::ui {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
  bool empty() const { return width <= 0 || height <= 0; }
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point o, Size s) : origin(o), size(s) {}
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  bool operator==(const Rect&) const = default;

  // The same rectangle with a non-negative size.
  Rect standardized() const;
  double min_x() const;
  double min_y() const;
  double max_x() const;
  double max_y() const;
  double mid_x() const;
  double mid_y() const;
  double width() const { return size.width < 0 ? -size.width : size.width; }
  double height() const { return size.height < 0 ? -size.height : size.height; }
  Point center() const { return {mid_x(), mid_y()}; }
  bool empty() const { return size.width == 0 || size.height == 0; }

  // Half-open: the maximum edges are outside.
  bool contains(Point p) const;
  bool contains(const Rect& r) const;
  bool intersects(const Rect& r) const;
  // The common part; an empty Rect at the origin when there is none.
  Rect intersection(const Rect& r) const;
  // The smallest rectangle holding both; an empty operand is ignored.
  Rect united(const Rect& r) const;
  Rect offset_by(double dx, double dy) const;
  // Shrinks each side by the amount (grows with negative amounts).
  Rect inset_by(double dx, double dy) const;
  Rect inset_by(const EdgeInsets& insets) const;
  // Rounded outwards to whole points.
  Rect integral() const;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty (the platform's row-vector form).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double tx, double ty);
  static AffineTransform scale(double sx, double sy);
  static AffineTransform rotation(double radians);

  bool is_identity() const { return *this == AffineTransform{}; }
  // `this` applied first, then `then`.
  AffineTransform concat(const AffineTransform& then) const;
  AffineTransform translated(double tx, double ty) const;
  AffineTransform scaled(double sx, double sy) const;
  AffineTransform rotated(double radians) const;
  // The inverse; unchanged when the transform is not invertible.
  AffineTransform inverted() const;
  Point apply(Point p) const;
  Size apply(Size s) const;
  // The bounding box of the transformed corners.
  Rect apply(const Rect& r) const;
};

// Short texts for dumps and test messages: "(1,2)", "10x20", "(1,2,10x20)".
// Whole numbers print without decimals, others with up to 2.
std::string to_string(Point p);
std::string to_string(Size s);
std::string to_string(const Rect& r);
std::string format_number(double v);

}  // namespace platform::ui
