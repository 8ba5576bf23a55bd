/*
 * Draws the border first, then the picture through the base class.
 */
#include "app/UI/Widgets/VmpIVOImageViewWithBorder.h"

void VmpIVOImageViewWithBorder::draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) {
  drawBorder();
  VmpIVOImageView::draw_rect(ctx, rect);
}
