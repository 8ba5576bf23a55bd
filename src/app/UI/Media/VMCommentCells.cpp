/*
 * Measures a comment's texts and places them in a row, and hands such rows to the table. The data
 * source reuses or builds a cell and gives it the entity; the cell then sets its own frames from
 * the measured sizes. Row height and layout both go through textHeight and imgLineY, so a change
 * to one of these moves both together.
 */
#include "app/UI/Media/VMCommentCells.h"

#include "app/UI/Media/VmpMediaPageComon.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace pui = platform::ui;

namespace {

const pui::Font kSmall("HelveticaNeue", 12);
const pui::Font kText("HelveticaNeue", 16);

std::shared_ptr<pui::Label> commentCellsMakeLabel(const pui::Font& font, const pui::Color& colour) {
  auto l = std::make_shared<pui::Label>(pui::Rect{});
  l->set_font(font);
  l->set_text_color(colour);
  l->set_background_color(pui::Color::clear());
  l->set_user_interaction_enabled(false);
  return l;
}

// Width of `text` measured in a box of 200 by 15.
double smallWidth(const std::string& text) {
  // A measured width of 41.3 becomes 43, and nothing goes beyond 200.
  const auto size = pui::TextLayout::make(text, kSmall, 200, 1, pui::LineBreakMode::kTruncateTail).size();
  // A point to spare: the label draws from whole-point widths.
  return std::min(200.0, std::ceil(size.width) + 1);
}

} // namespace

VMCellComment::VMCellComment() : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

// Creates the labels and the line, which are null until then, so it has to run before
// setCommentItem. It runs once per cell, since another call would add a second set of views.
void VMCellComment::build() {
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  const pui::Color grey = pui::Color::white(135 / 255.0);
  nameLabel = commentCellsMakeLabel(kSmall, grey);
  dateLabel = commentCellsMakeLabel(kSmall, grey);
  commentLabel = commentCellsMakeLabel(kText, pui::Color::rgba(66 / 255.0, 69 / 255.0, 73 / 255.0));
  commentLabel->set_number_of_lines(0);
  commentLabel->set_line_break_mode(pui::LineBreakMode::kCharWrap);
  for (const auto& v : std::vector<std::shared_ptr<pui::View>>{nameLabel, dateLabel, commentLabel})
    content_view()->add_subview(v);
  lineView = VmpMediaPageComon::createLineViewWithFrame({}, content_view(), false);
}

double VMCellComment::textHeight(const std::string& text) {
  // An empty text has no height: imgLineY(0) is then its minimum of 50 and the row is 52 high.
  if (text.empty()) return 0;
  return std::ceil(pui::TextLayout::make(text, kText, kTextWidth, 0, pui::LineBreakMode::kCharWrap).size().height);
}

double VMCellComment::getSize(const VmpCommentEntity& comment) {
  // For a text 40 high the separator sits at 40 + 46 - 1 = 85 and the row is 87 high.
  return imgLineY(textHeight(comment.content.value_or(""))) + 2;
}

void VMCellComment::setCommentItem(const std::shared_ptr<VmpCommentEntity>& comment) {
  if (!comment) return;
  // The table sets the row's width; the row is always 313 wide.
  auto f = frame();
  if (f.size.width != kWidth) set_frame({f.origin.x, f.origin.y, kWidth, f.size.height});
  if (!comment->uname || comment->uname->empty()) comment->uname = " ";
  nameLabel->set_text(*comment->uname);
  nameLabel->set_frame({20, 11, smallWidth(*comment->uname), 15});
  const std::string date = comment->time.value_or("");
  dateLabel->set_text(date);
  const double dw = smallWidth(date);
  // Right-aligned to x = 293, the right edge of the comment text (20 + 273); a date 60 wide starts
  // at 233.
  dateLabel->set_frame({293 - dw, 11, dw, 15});
  const std::string text = comment->content.value_or("");
  const double h = textHeight(text);
  commentLabel->set_text(text);
  commentLabel->set_frame({20, 35, kTextWidth, h});
  lineView->set_frame(VmpMediaPageComon::lineFrame({20, imgLineY(h), kTextWidth, 1}, false, false));
}

std::shared_ptr<pui::TableViewCell> VMDataSourceComment::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VMCellComment>(table.dequeue_reusable_cell(VMCellComment::kReuseIdentifier));
  // Only a new cell is built; a reused one still has its labels, and setCommentItem replaces their
  // texts and frames.
  if (!cell) {
    cell = std::make_shared<VMCellComment>();
    cell->build();
  }
  if (dataSource && ip.row >= 0 && ip.row < static_cast<int>(dataSource->size())) cell->setCommentItem((*dataSource)[ip.row]);
  return cell;
}
