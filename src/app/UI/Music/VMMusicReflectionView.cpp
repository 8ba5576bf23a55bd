#include "app/UI/Music/VMMusicReflectionView.h"

#include "platform/ui/Color.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace pui = platform::ui;

namespace {

// The fade is drawn in bands this high, each at the opacity of its middle.
constexpr double kBand = 2;

} // namespace

VMMusicReflectionView::VMMusicReflectionView(const pui::Rect& frame) : View(frame) {
  set_user_interaction_enabled(false);
}

double VMMusicReflectionView::opacityAt(double y, double height) {
  if (!(height > 0)) return 0;
  // Back to the unflipped picture's row; the mask covers rows 0.15 h to
  // 1.15 h and ramps from clear at 0.65 h to white at 1.15 h.
  const double row = height - y;
  if (row < 0.15 * height) return 0;
  return std::clamp((row - 0.65 * height) / (0.5 * height), 0.0, 1.0);
}

void VMMusicReflectionView::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& rect) {
  const double w = rect.size.width, h = rect.size.height;
  const auto paintFlipped = [&] {
    ctx.save();
    ctx.concat(pui::AffineTransform{1, 0, 0, -1, 0, rect.origin.y * 2 + h});
    if (m_contents && !m_contents->empty()) ctx.draw_image(*m_contents, rect);
    const double inset = kBorderWidth / 2;
    ctx.stroke_rect(pui::Rect{rect.origin.x + inset, rect.origin.y + inset, w - kBorderWidth, h - kBorderWidth},
                    pui::Color::rgba(23 / 255.0, 23 / 255.0, 23 / 255.0), kBorderWidth);
    ctx.restore();
  };
  for (double y = 0; y < h; y += kBand) {
    const double alpha = opacityAt(y + kBand / 2, h);
    if (alpha <= 0) break;
    ctx.save();
    ctx.clip_to(pui::Rect{rect.origin.x, rect.origin.y + y, w, std::min(kBand, h - y)});
    ctx.begin_layer();
    paintFlipped();
    ctx.end_layer(alpha);
    ctx.restore();
  }
}

void VMMusicReflectionView::dump_attributes(std::vector<std::string>& out) const {
  View::dump_attributes(out);
  out.push_back(m_contents ? "contents=" + pui::to_string(m_contents->size()) : "contents=none");
}
