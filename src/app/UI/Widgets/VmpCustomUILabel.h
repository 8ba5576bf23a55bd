#pragma once
// A label that puts its text at the top (0), middle (1, the default and any
// unknown value) or bottom (2) of its bounds, and can space its lines.
// Main thread.
#include "platform/ui/Label.h"

#include <cstdint>

class VmpCustomUILabel : public platform::ui::Label {
public:
  explicit VmpCustomUILabel(const platform::ui::Rect& frame = {}) : Label(frame) {}
  std::string class_name() const override { return "VmpCustomUILabel"; }

  std::int32_t verticalAlignment() const { return m_vertical; }
  void setVerticalAlignment(std::int32_t v) { m_vertical = v; }

  // The text's rectangle within `bounds` for at most `lines` lines (0: any),
  // moved to the top, middle or bottom.
  platform::ui::Rect textRectForBounds(const platform::ui::Rect& bounds, int lines) const;
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;

  // Below system 6.0 nothing. Otherwise the text with `spacing` between its
  // lines, truncated at the tail (on 6.x only when the text measured on one
  // line within `height` is at least `maxWidth` wide), then sized to fit.
  void setLinesSpacing(double spacing, const std::string& text, double height, double maxWidth);
  double lineSpacing() const { return line_spacing(); }
  bool truncatesTail() const { return m_truncates; }

private:
  std::int32_t m_vertical = 1;
  bool m_truncates = false;
};
