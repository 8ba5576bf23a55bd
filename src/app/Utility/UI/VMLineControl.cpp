/*
 * Places a view around a line and draws the line inside it. The constructor converts both points
 * once from the superview's co-ordinates to the frame's, and drawing uses the converted points.
 */
#include "app/Utility/UI/VMLineControl.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

VMLineControl::VMLineControl(Point begin, Point end, double lineWidth, const Color& lineColor)
    : m_width(lineWidth), m_color(lineColor) {
  set_background_color(Color::gray());
  // With equal x neither point is swapped: `begin` stays the left one.
  const Point left = end.x < begin.x ? end : begin;
  const Point right = end.x < begin.x ? begin : end;
  const double dx = right.x - left.x;
  const double dy = std::fabs(right.y - left.y);
  // The top is taken from the higher of the two points so that a line
  // rising to the right stays inside the view.
  const double top = std::min(left.y, right.y) - lineWidth / 2;
  // From (10,30) to (50,10) at width 2 the top is 9 and the frame 40 by 22; the kept points become
  // (0,21) and (40,1).
  const Rect frame{left.x, top, dx == 0 ? lineWidth : dx, lineWidth / 2 + 1 + dy};
  set_frame(frame);
  m_left = Point{left.x - frame.origin.x, left.y - frame.origin.y};
  m_right = Point{right.x - frame.origin.x, right.y - frame.origin.y};
}

void VMLineControl::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  ctx.stroke_line(Point{m_left.x + rect.origin.x, m_left.y + rect.origin.y},
                  Point{m_right.x + rect.origin.x, m_right.y + rect.origin.y}, m_color, m_width);
  ctx.stroke_line(m_left, m_right, m_color, m_width);
}

void VMLineControl::dump_attributes(std::vector<std::string>& out) const {
  out.push_back("line=" + to_string(m_left) + "-" + to_string(m_right));
  out.push_back("width=" + format_number(m_width));
  out.push_back("color=" + m_color.to_string());
}
