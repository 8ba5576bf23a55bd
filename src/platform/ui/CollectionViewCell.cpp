/*
 * Builds a cell's content view on first request and keeps it the size of the cell, so a cell never
 * asked for one goes without it.
 */
#include "platform/ui/CollectionViewCell.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"

namespace platform::ui {

CollectionViewCell::CollectionViewCell(std::string reuse_identifier)
    : View(Rect{0, 0, 50, 50}), m_reuse_identifier(std::move(reuse_identifier)) {}

std::shared_ptr<View> CollectionViewCell::content_view() {
  if (!m_content) {
    m_content = std::make_shared<View>(Rect{{0, 0}, bounds().size});
    m_content->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
    // Index 0 puts the content view behind subviews the cell already has, so a late first call
    // does not cover them.
    insert_subview(m_content, 0);
  }
  return m_content;
}

void CollectionViewCell::layout_subviews() {
  if (m_content) m_content->set_frame(Rect{{0, 0}, bounds().size});
}

void CollectionViewCell::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  // m_selected_bg starts with alpha 0, so selection alone draws nothing here.
  if (m_selected && !m_selected_bg.is_clear()) ctx.fill_rect(rect, m_selected_bg);
}

void CollectionViewCell::dump_attributes(std::vector<std::string>& out) const {
  if (!m_reuse_identifier.empty()) out.push_back("reuse=" + quote_text(m_reuse_identifier));
  if (m_selected) out.push_back("selected");
}

}  // namespace platform::ui
