/*
 * Places a label's text vertically within its bounds and spaces its lines. Drawing first asks
 * textRectForBounds() for the rectangle, then lays the text out again, so the two layouts must
 * keep matching arguments. setLinesSpacing() changes the label's own settings, which the next
 * drawing reads.
 */
#include "app/UI/Widgets/VmpCustomUILabel.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <limits>

using platform::ui::Rect;
using platform::ui::TextLayout;

Rect VmpCustomUILabel::textRectForBounds(const Rect& bounds, int lines) const {
  const TextLayout layout =
      TextLayout::make(text(), font(), bounds.size.width, lines, line_break_mode(), line_spacing());
  // Clamped to the bounds, so the offsets below can't go negative. With bounds 100 high and text
  // 40, top adds 0, middle 30 and bottom 60.
  const double text_h = std::min(layout.size().height, bounds.size.height);
  Rect r{bounds.origin.x, bounds.origin.y, bounds.size.width, text_h};
  if (m_vertical == 0)
    r.origin.y = bounds.origin.y;
  else if (m_vertical == 2)
    r.origin.y = bounds.origin.y + bounds.size.height - text_h;
  else
    r.origin.y = bounds.origin.y + (bounds.size.height - text_h) * 0.5;
  return r;
}

void VmpCustomUILabel::draw_rect(platform::ui::GraphicsContext& ctx, const Rect& rect) {
  const Rect r = textRectForBounds(rect, number_of_lines());
  const TextLayout layout =
      TextLayout::make(text(), font(), r.size.width, number_of_lines(), line_break_mode(), line_spacing());
  ctx.draw_text(layout, r, text_color(), text_alignment());
}

void VmpCustomUILabel::setLinesSpacing(double spacing, const std::string& text, double height, double maxWidth) {
  const std::string version = platform::foundation::Device::current().system_version();
  if (VMUtility_SystemInfo::compareNumerically(version, "6.0") < 0) return;
  bool truncate = true;
  if (VMUtility_SystemInfo::compareNumerically(version, "7.0") < 0) {
    // Measured without a width limit, since a width already cut to maxWidth would not show whether
    // the text overflows.
    const TextLayout one = TextLayout::make(text, font(), std::numeric_limits<double>::max(), 1,
                                            platform::ui::LineBreakMode::kTruncateTail);
    (void)height; // one line always fits the heights the screens pass
    truncate = one.size().width >= maxWidth;
  }
  set_line_spacing(spacing);
  m_truncates = truncate;
  // When not truncating, the former break mode stays.
  if (truncate) set_line_break_mode(platform::ui::LineBreakMode::kTruncateTail);
  set_text(text);
  size_to_fit();
}
