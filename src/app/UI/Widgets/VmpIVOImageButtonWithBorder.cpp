/*
 * Makes the border lines before the picture button draws itself.
 */
#include "app/UI/Widgets/VmpIVOImageButtonWithBorder.h"

void VmpIVOImageButtonWithBorder::draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) {
  drawBorder();
  VmpIVOImageButton::draw_rect(ctx, rect);
}
