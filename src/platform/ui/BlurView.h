#pragma once
// A translucent bar's material: draws what lies behind it blurred, then its
// tint over that. Meant as a background: it takes no touches and has no
// background colour of its own. Only what is drawn before it in the same
// layer is blurred, so it should not sit inside a view with alpha below 1.
// Main thread.

#include "platform/ui/View.h"

namespace platform::ui {

class BlurView : public View {
public:
  static constexpr double kDefaultRadius = 10;

  explicit BlurView(const Rect& frame, const Color& tint = Color::black().with_alpha(0.55),
                    double radius = kDefaultRadius);
  std::string class_name() const override { return "BlurView"; }

  const Color& tint() const { return m_tint; }
  double radius() const { return m_radius; }

  void draw_rect(GraphicsContext& ctx, const Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  Color m_tint;
  double m_radius;
};

} // namespace platform::ui
