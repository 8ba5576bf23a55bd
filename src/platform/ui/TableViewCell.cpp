#include "platform/ui/TableViewCell.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace platform::ui {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuse_identifier)
    : View(Rect{0, 0, 320, 44}), m_style(style), m_reuse_identifier(std::move(reuse_identifier)) {
  set_background_color(Color::white());
}

std::shared_ptr<View> TableViewCell::content_view() {
  if (!m_content) {
    m_content = std::make_shared<View>(Rect{{0, 0}, bounds().size});
    m_content->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
    insert_subview(m_content, 0);
  }
  return m_content;
}

std::shared_ptr<Label> TableViewCell::text_label() {
  if (!m_text) {
    m_text = std::make_shared<Label>();
    m_text->set_font(Font::bold_system(m_style == TableViewCellStyle::kDefault ? 20 : 17));
    content_view()->add_subview(m_text);
    set_needs_layout();
  }
  return m_text;
}

std::shared_ptr<Label> TableViewCell::detail_text_label() {
  if (!m_detail) {
    m_detail = std::make_shared<Label>();
    m_detail->set_font(Font::system(m_style == TableViewCellStyle::kSubtitle ? 14 : 17));
    m_detail->set_text_color(Color::gray());
    if (m_style == TableViewCellStyle::kValue1) m_detail->set_text_alignment(TextAlignment::kRight);
    content_view()->add_subview(m_detail);
    set_needs_layout();
  }
  return m_detail;
}

std::shared_ptr<ImageView> TableViewCell::image_view() {
  if (!m_image) {
    m_image = std::make_shared<ImageView>();
    content_view()->add_subview(m_image);
    set_needs_layout();
  }
  return m_image;
}

void TableViewCell::set_selected(bool selected, bool) { m_selected = selected; }

void TableViewCell::set_highlighted(bool highlighted, bool) { m_highlighted = highlighted; }

void TableViewCell::set_editing(bool editing, bool) {
  m_editing = editing;
  set_needs_layout();
}

void TableViewCell::prepare_for_reuse() {
  m_selected = false;
  m_highlighted = false;
}

void TableViewCell::layout_subviews() {
  const Size s = bounds().size;
  if (m_content) m_content->set_frame(Rect{{0, 0}, s});
  double x = kSeparatorInset;
  if (m_image && m_image->image()) {
    const Size is = m_image->image()->size();
    const double h = std::min(is.height, s.height);
    const double w = is.height > 0 ? is.width * h / is.height : 0;
    m_image->set_frame(Rect{x, (s.height - h) / 2, w, h});
    x += w + kSeparatorInset;
  }
  const double width = std::max(0.0, s.width - x - kSeparatorInset);
  switch (m_style) {
    case TableViewCellStyle::kDefault:
      if (m_text) m_text->set_frame(Rect{x, 0, width, s.height});
      break;
    case TableViewCellStyle::kSubtitle: {
      const double top = m_text ? m_text->font().line_height() : 0;
      const double bottom = m_detail ? m_detail->font().line_height() : 0;
      const double y = std::max(0.0, (s.height - top - bottom) / 2);
      if (m_text) m_text->set_frame(Rect{x, y, width, top});
      if (m_detail) m_detail->set_frame(Rect{x, y + top, width, bottom});
      break;
    }
    case TableViewCellStyle::kValue1:
      if (m_text) m_text->set_frame(Rect{x, 0, width / 2, s.height});
      if (m_detail) m_detail->set_frame(Rect{x + width / 2, 0, width / 2, s.height});
      break;
  }
}

void TableViewCell::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  if ((m_selected || m_highlighted) && m_selection_style != TableViewCellSelectionStyle::kNone) {
    const Color c = m_selection_style == TableViewCellSelectionStyle::kBlue ? Color::hex(0x3478f6) : Color::white(0.85);
    ctx.fill_rect(rect, c);
  }
  if (m_separator) {
    ctx.fill_rect(Rect{rect.min_x() + kSeparatorInset, rect.max_y() - 1, rect.width() - kSeparatorInset, 1},
                  m_separator_color);
  }
}

void TableViewCell::dump_attributes(std::vector<std::string>& out) const {
  if (!m_reuse_identifier.empty()) out.push_back("reuse=" + quote_text(m_reuse_identifier));
  if (m_selected) out.push_back("selected");
  if (m_editing) out.push_back("editing");
}

}  // namespace platform::ui
