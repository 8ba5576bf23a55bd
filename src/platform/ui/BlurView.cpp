/*
 * Draws a see-through panel by blurring what is already drawn under it and then laying a tint on
 * top.
 */
#include "platform/ui/BlurView.h"

#include "platform/ui/GraphicsContext.h"

namespace platform::ui {

BlurView::BlurView(const Rect& frame, const Color& tint, double radius)
    : View(frame), m_tint(tint), m_radius(radius) {
  set_user_interaction_enabled(false);
  set_background_color(Color::clear());
}

void BlurView::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  ctx.blur_backdrop(rect, m_radius);
  // Comes after the blur so the tint itself stays even; a clear tint leaves the plain blur.
  if (!m_tint.is_clear()) ctx.fill_rect(rect, m_tint);
}

void BlurView::dump_attributes(std::vector<std::string>& out) const {
  View::dump_attributes(out);
  out.push_back("blur=" + std::to_string(static_cast<int>(m_radius)));
}

} // namespace platform::ui
