#include "platform/ui/Label.h"

#include "platform/ui/GraphicsContext.h"

#include <cstdio>

namespace platform::ui {

Label::Label(const Rect& frame, std::string text) : View(frame), m_text(std::move(text)) {}

TextLayout Label::layout_for_width(double width) const {
  return TextLayout::make(m_text, m_font, width, m_lines, m_mode, m_line_spacing);
}

Size Label::size_that_fits(Size fitting) const {
  return layout_for_width(fitting.width > 0 ? fitting.width : 0).size();
}

void Label::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  const TextLayout layout = layout_for_width(rect.size.width);
  const double text_height = layout.size().height;
  // Lines that do not fit the height are not drawn (clipped); the block is
  // centred when it fits. A first line taller than the label is still drawn
  // whole, centred on it (a 13-point text in a 12-point strip overflows it
  // a little, as on the device, rather than losing its descenders).
  Rect box = rect;
  const double line_height = layout.font().line_height();
  if (text_height < rect.size.height) {
    box.origin.y += (rect.size.height - text_height) / 2;
    box.size.height = text_height;
  } else if (!layout.lines().empty() && line_height > rect.size.height) {
    box.origin.y += (rect.size.height - line_height) / 2;
    box.size.height = line_height;
  }
  ctx.draw_text(layout, box, m_text_color, m_alignment);
}

void Label::dump_attributes(std::vector<std::string>& out) const {
  out.push_back(quote_text(m_text));
  if (m_lines != 1) out.push_back("lines=" + std::to_string(m_lines));
}

std::string quote_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace platform::ui
