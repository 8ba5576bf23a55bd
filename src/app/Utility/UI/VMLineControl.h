#pragma once
// A grey view holding one straight line between two points, sized to just
// hold it: the frame starts at the left point's x and half the line width
// above the higher point; its width is the x distance of the points (the
// line width when they share x), its height half the line width plus 1 plus
// the y distance. The points are kept relative to that frame. Main thread.

#include "platform/ui/View.h"

class VMLineControl : public platform::ui::View {
public:
  // `begin` and `end` in the superview's co-ordinates; the one with the
  // smaller x becomes the left point.
  VMLineControl(platform::ui::Point begin, platform::ui::Point end, double lineWidth,
                const platform::ui::Color& lineColor);
  std::string class_name() const override { return "VMLineControl"; }

  platform::ui::Point leftPoint() const { return m_left; }
  void setLeftPoint(platform::ui::Point p) { m_left = p; }
  platform::ui::Point rightPoint() const { return m_right; }
  void setRightPoint(platform::ui::Point p) { m_right = p; }
  double lineWidth() const { return m_width; }
  void setLineWidth(double w) { m_width = w; }
  const platform::ui::Color& lineColor() const { return m_color; }
  void setLineColor(const platform::ui::Color& c) { m_color = c; }

  // Strokes the line shifted by the drawn rectangle's origin, then unshifted.
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  platform::ui::Point m_left;
  platform::ui::Point m_right;
  double m_width;
  platform::ui::Color m_color;
};
