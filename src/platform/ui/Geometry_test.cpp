/*
 * Checks rectangles, transforms and their text forms against worked values. Results that pass
 * through a computed inverse or a rotation are compared within a tolerance, the others exactly.
 */
#include "platform/ui/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace platform::ui {
namespace {

TEST(Geometry, RectQueriesStandardizeNegativeSizes) {
  const Rect r{10, 20, -4, -8};  // the same as (6,12,4x8)
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(r.standardized(), (Rect{6, 12, 4, 8}));
  EXPECT_EQ(r.min_x(), 6);
  EXPECT_EQ(r.max_y(), 20);
  EXPECT_TRUE(r.contains(Point{6, 12}));
  EXPECT_FALSE(r.contains(Point{10, 12}));  // maximum edge is outside
}

TEST(Geometry, IntersectionAndUnion) {
  struct Case {
    // Here common is the expected intersection and both the expected union; the answer for
    // intersects() follows from common.
    Rect a, b, common, both;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {}, {0, 0, 15, 10}},       // touching edges share nothing
      {{0, 0, 10, 10}, {2, 2, 0, 0}, {}, {0, 0, 10, 10}},        // empty operand ignored by union
      {{-5, -5, 10, 10}, {0, 0, 2, 2}, {0, 0, 2, 2}, {-5, -5, 10, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.intersection(c.b), c.common) << to_string(c.a) << " " << to_string(c.b);
    EXPECT_EQ(c.a.united(c.b), c.both) << to_string(c.a) << " " << to_string(c.b);
    EXPECT_EQ(c.a.intersects(c.b), !c.common.empty());
  }
}

TEST(Geometry, InsetsAndIntegral) {
  // The insets are top, left, bottom, right, so the width is 100 - 2 - 4 = 94 and the height 50 -
  // 1 - 3 = 46.
  EXPECT_EQ((Rect{0, 0, 100, 50}.inset_by(EdgeInsets{1, 2, 3, 4})), (Rect{2, 1, 94, 46}));
  EXPECT_EQ((Rect{0, 0, 10, 10}.inset_by(6, 0)), Rect{});  // collapses to nothing
  EXPECT_EQ((Rect{0.5, 1.2, 2.2, 3.9}.integral()), (Rect{0, 1, 3, 5}));
}

TEST(Geometry, TransformsComposeInOrderAndInvert) {
  const auto t = AffineTransform::scale(2, 3).concat(AffineTransform::translation(10, 20));
  EXPECT_EQ(t.apply(Point{1, 1}), (Point{12, 23}));  // scaled first, then moved
  const auto u = AffineTransform::translation(10, 20).scaled(2, 3);  // scale in the moved frame
  // The scale still acts first, taking (1,1) to (2,3) before the move, so the result equals the
  // concat() above.
  EXPECT_EQ(u.apply(Point{1, 1}), (Point{12, 23}));
  const Point back = t.inverted().apply(Point{12, 23});
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 1, 1e-12);
  const auto singular = AffineTransform::scale(0, 1);
  EXPECT_EQ(singular.inverted(), singular);
  // A quarter turn takes (x,y) to (-y,x), so the box spans x -20..0 and y 0..10; the cosine is not
  // exactly zero in doubles.
  const Rect rotated = AffineTransform::rotation(M_PI / 2).apply(Rect{0, 0, 10, 20});
  EXPECT_NEAR(rotated.min_x(), -20, 1e-9);
  EXPECT_NEAR(rotated.size.width, 20, 1e-9);
  EXPECT_NEAR(rotated.size.height, 10, 1e-9);
}

TEST(Geometry, TextForms) {
  EXPECT_EQ(to_string(Rect{1, -2, 10.5, 0.126}), "(1,-2,10.5x0.13)");
  EXPECT_EQ(format_number(-0.0), "0");
  EXPECT_EQ(format_number(-0.001), "0");
  EXPECT_EQ(to_string(Point{3, 4}), "(3,4)");
}

}  // namespace
}  // namespace platform::ui
