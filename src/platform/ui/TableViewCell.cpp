/*
 * Builds a table row out of parts made on first use: a content view holding up to two labels and
 * an image, plus a delete control and confirmation button that sit on the cell itself. The editing
 * setters change their flags and then go through one routine that attaches or detaches the control
 * and button to match. Layout places whatever parts exist according to the cell's style, and
 * drawing paints the selection fill and the separator. Presses on the two buttons are passed out
 * through callbacks, so the cell itself deletes nothing.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace platform::ui {

namespace {
const Color kDeleteRed = Color::rgba(1.0, 59 / 255.0, 48 / 255.0);

// The red disc with a white bar; the bar stands upright while the row's
// confirmation shows, as the device turns it.
class DeleteControl : public Control {
public:
  DeleteControl() : Control(Rect{0, 0, TableViewCell::kEditingControlWidth, 44}) {
    set_identifier("deleteControl");
  }
  std::string class_name() const override { return "TableViewCellDeleteControl"; }
  void set_upright(bool on) { m_upright = on; }
  void draw_rect(GraphicsContext& ctx, const Rect& rect) override {
    const double d = 22;
    const Rect disc{rect.mid_x() - d / 2, rect.mid_y() - d / 2, d, d};
    ctx.fill_ellipse(disc, kDeleteRed);
    // Both bars measure 12 by 3 about the centre of the rect, so turning the bar only swaps its
    // half extents, 6 and 1.5.
    const Rect bar = m_upright ? Rect{rect.mid_x() - 1.5, rect.mid_y() - 6, 3, 12}
                               : Rect{rect.mid_x() - 6, rect.mid_y() - 1.5, 12, 3};
    ctx.fill_rect(bar, Color::white());
  }

private:
  bool m_upright = false;
};
} // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuse_identifier)
    : View(Rect{0, 0, 320, 44}), m_style(style), m_reuse_identifier(std::move(reuse_identifier)) {
  set_background_color(Color::white());
}

// Calling this creates the view, so code that only wants to know whether there is content tests
// m_content, as layout_subviews() does.
std::shared_ptr<View> TableViewCell::content_view() {
  if (!m_content) {
    m_content = std::make_shared<View>(Rect{{0, 0}, bounds().size});
    m_content->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
    insert_subview(m_content, 0);
  }
  return m_content;
}

// The first call adds an empty label to the content view and asks for layout, which gives it its
// frame.
std::shared_ptr<Label> TableViewCell::text_label() {
  if (!m_text) {
    m_text = std::make_shared<Label>();
    m_text->set_font(Font::bold_system(m_style == TableViewCellStyle::kDefault ? 20 : 17));
    content_view()->add_subview(m_text);
    set_needs_layout();
  }
  return m_text;
}

// layout_subviews() gives this label a frame in the kSubtitle and kValue1 styles only.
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
  // Cleared before the update below, so the confirmation button goes in the same pass as the
  // control.
  if (!editing) m_confirming = false;
  update_editing_controls();
  set_needs_layout();
}

void TableViewCell::set_editing_style(TableViewCellEditingStyle style) {
  m_editing_style = style;
  if (style != TableViewCellEditingStyle::kDelete) m_confirming = false;
  update_editing_controls();
}

// The title is stored even when there is no button yet, because the button is built with it later.
void TableViewCell::set_delete_confirmation_title(const std::string& title) {
  m_delete_title = title;
  if (m_delete_button) m_delete_button->set_title(title);
}

// A request to show is dropped unless the cell is editing with the delete style, so the button
// does not appear without its control.
void TableViewCell::set_showing_delete_confirmation(bool shown) {
  m_confirming = shown && m_editing && m_editing_style == TableViewCellEditingStyle::kDelete;
  update_editing_controls();
}

void TableViewCell::update_editing_controls() {
  const bool control = m_editing && m_editing_style == TableViewCellEditingStyle::kDelete;
  // A cell that has never needed the control stops here and builds neither part. Once built, both
  // are kept and only attached or detached.
  if (!m_confirming && !control && !m_editing_control) return;
  if (!m_editing_control) {
    m_editing_control = std::make_shared<DeleteControl>();
    // The callback is looked up at the press, so it may be set or replaced after the control is
    // built; an empty one is skipped, since calling it would throw.
    m_editing_control->add_action(ControlEvent::kTouchUpInside, [this](Control&) {
      // The control is this cell's own subview: it cannot outlive the cell.
      if (on_editing_control) on_editing_control(*this);
    });
    m_delete_button = std::make_shared<Button>(Rect{0, 0, kDeleteConfirmationWidth, 44},
                                               m_delete_title, ButtonType::kCustom);
    m_delete_button->set_identifier("deleteConfirmation");
    m_delete_button->set_background_color(kDeleteRed);
    m_delete_button->set_title_color(Color::white());
    m_delete_button->set_font(Font::system(17));
    m_delete_button->add_action(ControlEvent::kTouchUpInside, [this](Control&) {
      if (on_delete_confirmed) on_delete_confirmed(*this);
    });
  }
  if (control && m_editing_control->superview().get() != this) add_subview(m_editing_control);
  if (!control) m_editing_control->remove_from_superview();
  if (m_confirming && m_delete_button->superview().get() != this) add_subview(m_delete_button);
  if (!m_confirming) m_delete_button->remove_from_superview();
  static_cast<DeleteControl&>(*m_editing_control).set_upright(m_confirming);
  // Above whatever the cell's own subclass put on it.
  if (control) bring_subview_to_front(*m_editing_control);
  // Raised after the control, so the button ends up frontmost.
  if (m_confirming) bring_subview_to_front(*m_delete_button);
  set_needs_layout();
}

// Only selection, highlight and confirmation are reset. Texts, image, editing state and style
// carry over, so whoever reuses the cell must set them again.
void TableViewCell::prepare_for_reuse() {
  m_selected = false;
  m_highlighted = false;
  m_confirming = false;
  update_editing_controls();
}

void TableViewCell::layout_subviews() {
  const Size full = bounds().size;
  // An editing row with its delete control gives the control the left strip.
  const double indent =
      m_editing && m_editing_style == TableViewCellEditingStyle::kDelete ? kEditingControlWidth : 0;
  const Size s{std::max(0.0, full.width - indent), full.height};
  // The labels and image are children of this view, so the indent moves them all and the positions
  // below start from its own left edge.
  if (m_content) m_content->set_frame(Rect{indent, 0, s.width, s.height});
  if (m_editing_control)
    m_editing_control->set_frame(Rect{0, 0, kEditingControlWidth, full.height});
  if (m_delete_button) {
    m_delete_button->set_frame(
        Rect{full.width - kDeleteConfirmationWidth, 0, kDeleteConfirmationWidth, full.height});
  }
  double x = kSeparatorInset;
  if (m_image && m_image->image()) {
    const Size is = m_image->image()->size();
    const double h = std::min(is.height, s.height);
    // Images shrink to the row height but are not enlarged: in a 44 high row an 88 by 88 image
    // becomes 44 by 44, while a 20 high one keeps its size and sits at y 12. A zero height gives
    // width 0 instead of a division by zero.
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
    // The two lines are centred as one block: with line heights 20 and 16 in a 44 high row, y is 4
    // and the detail starts at 24. When they don't fit, y stays 0 and the excess runs off the
    // bottom.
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
    const Color c = m_selection_style == TableViewCellSelectionStyle::kBlue ? Color::hex(0x3478f6)
                                                                            : Color::white(0.85);
    ctx.fill_rect(rect, c);
  }
  // Drawn after the selection fill, which covers the whole rect and would otherwise hide the line.
  if (m_separator) {
    ctx.fill_rect(
        Rect{rect.min_x() + kSeparatorInset, rect.max_y() - 1, rect.width() - kSeparatorInset, 1},
        m_separator_color);
  }
}

// Null just removes the current background view. A new one is sized to the present bounds and then
// follows them through its autoresizing mask.
void TableViewCell::set_background_view(std::shared_ptr<View> view) {
  if (m_background_view) m_background_view->remove_from_superview();
  m_background_view = std::move(view);
  if (!m_background_view) return;
  m_background_view->set_frame(Rect{{0, 0}, bounds().size});
  m_background_view->set_autoresizing_mask(Autoresizing::kFlexibleWidth |
                                           Autoresizing::kFlexibleHeight);
  insert_subview(m_background_view, 0);
}

void TableViewCell::dump_attributes(std::vector<std::string>& out) const {
  if (!m_reuse_identifier.empty()) out.push_back("reuse=" + quote_text(m_reuse_identifier));
  if (m_selected) out.push_back("selected");
  if (m_editing) out.push_back("editing");
  if (m_confirming) out.push_back("confirming-delete");
}

} // namespace platform::ui
