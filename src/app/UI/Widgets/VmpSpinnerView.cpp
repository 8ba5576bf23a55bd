#include "app/UI/Widgets/VmpSpinnerView.h"

#include "platform/ui/GraphicsContext.h"

void VmpSpinnerView::draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) {
  ctx.fill_ellipse(rect, platform::ui::Color::gray());
}
