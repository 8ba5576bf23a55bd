/*
 * Builds and fills the grid of recommended items for a search without results. The table turns a
 * weakly held list into rows, a row cell spreads four list entries over four button views, and a
 * view paints one item. Data flows from cell_for_row through setData to setContent; a tap travels
 * back from the view's tag through the callback given to setData to selectedVideoBlock. Cells and
 * item views must have build() run before they are filled, which vmpMake takes care of.
 */
#include "app/UI/Search/VmpRecommandSearchTableView.h"

#include "app/UI/Search/VmpMakeView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"

#include <algorithm>

namespace pui = platform::ui;

namespace {

// The labels lie over a button, so they take no touches of their own and a tap on the text still
// counts for the item.
std::shared_ptr<pui::Label>
recommand_search_table_view_label(const pui::Rect& frame, const pui::Color& colour,
                                  pui::TextAlignment alignment = pui::TextAlignment::kLeft) {
  auto l = std::make_shared<pui::Label>(frame);
  l->set_font(pui::Font::system(16));
  l->set_text_color(colour);
  l->set_text_alignment(alignment);
  l->set_user_interaction_enabled(false);
  return l;
}

} // namespace

VmpNoSearchResultCellView::VmpNoSearchResultCellView() : Button(pui::ButtonType::kCustom) {}

void VmpNoSearchResultCellView::build() {
  set_frame(pui::Rect{0, 0, kWidth, kHeight});
  set_exclusive_touch(true);
  set_background_color(pui::Color::clear());
  if (auto pressed = VmpImageNamed("media_press")) set_background_image(pressed, pui::ControlState::kHighlighted);
  cover = std::make_shared<VmpIVOImageView>(pui::Rect{0, 0, 182, 103}, VmpImageNamed("noSearchResult_image"));
  cover->set_user_interaction_enabled(false);
  add_subview(cover);
  // The strip sits flush with the cover's foot: 103 - 37 puts its top at 66, and the two labels
  // from 82 to 98 fall inside it. It is added before them so that they are drawn over it.
  auto strip = std::make_shared<pui::ImageView>(pui::Rect{0, 103 - 37, 182, 37}, VmpImageNamed("shade_image"));
  strip->set_user_interaction_enabled(false);
  cover->add_subview(strip);
  tvLabel = recommand_search_table_view_label(pui::Rect{5, 82, 80, 16}, pui::Color::white());
  torrentLabel = recommand_search_table_view_label(pui::Rect{78, 82, 100, 16}, pui::Color::white(),
                                                   pui::TextAlignment::kRight);
  cover->add_subview(tvLabel);
  cover->add_subview(torrentLabel);
  nameLabel =
      recommand_search_table_view_label(pui::Rect{0, 110, 140, 17}, pui::Color::white(60 / 255.0));
  nameLabel->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  scoreLabel = recommand_search_table_view_label(pui::Rect{160, 110, 30, 17},
                                                 pui::Color::rgba(247 / 255.0, 110 / 255.0, 0));
  adwordLabel =
      recommand_search_table_view_label(pui::Rect{0, 132, 182, 40}, pui::Color::white(0.6));
  // Zero means no limit on lines, so long ad words wrap within the frame.
  adwordLabel->set_number_of_lines(0);
  for (const auto& l : {nameLabel, scoreLabel, adwordLabel}) add_subview(l);
}

// Missing texts are written as empty ones, because a recycled view would otherwise keep the words
// of the item it showed before.
void VmpNoSearchResultCellView::setContent(const VMSearchHotItemEntity& item) {
  cover->setImageURL(item.coverpic_url_s.value_or(std::string()));
  tvLabel->set_text(item.tv_station.value_or(std::string()));
  torrentLabel->set_text(item.torrent_desc.value_or(std::string()));
  nameLabel->set_text(item.name_cn.value_or(std::string()));
  scoreLabel->set_text(item.score && !item.score->empty() ? *item.score : std::string("9.0"));
  adwordLabel->set_text(item.adword.value_or(std::string()));
}

VmpNoSearchResultCell::VmpNoSearchResultCell() : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

void VmpNoSearchResultCell::build() {
  set_frame(pui::Rect{0, 0, 1024, VmpRecommandSearchTableView::kRowHeight});
  set_background_color(pui::Color::clear());
  // Steps of 182 + 16 = 198 put the views at x 124, 322, 520 and 718. The last ends at 900, which
  // leaves 124 free on the right of the 1024 wide row, as on the left.
  double x = 124;
  for (int i = 0; i < 4; ++i) {
    auto view = vmpMake<VmpNoSearchResultCellView>();
    view->set_frame(pui::Rect{x, 0, VmpNoSearchResultCellView::kWidth, VmpNoSearchResultCellView::kHeight});
    view->set_identifier("cellV0" + std::to_string(i + 1));
    content_view()->add_subview(view);
    views.push_back(view);
    x += VmpNoSearchResultCellView::kWidth + 16;
  }
  // The four entries must exist before setData, which reads a slot's old token before it stores
  // the new one.
  m_tokens.assign(4, 0);
}

void VmpNoSearchResultCell::setData(const VmpHotItems& list, int row, const std::function<void(int)>& pressed) {
  for (int i = 0; i < 4; ++i) {
    auto& view = *views[i];
    // Slot 2 of row 1 gives 4 * 1 + 2 = 6, the seventh item.
    const int index = 4 * row + i;
    // An item view past the list's end is left as it was.
    if (index >= 0 && static_cast<std::size_t>(index) < list.size() && list[index]) {
      view.setContent(*list[index]);
      view.set_tag(index);
    }
    // The old action goes before the new one is added; otherwise a recycled cell would report one
    // tap several times. The new action reads the tag when the tap comes, so it follows whatever
    // setData stored last.
    view.remove_action(m_tokens[i]);
    m_tokens[i] = view.add_action(pui::ControlEvent::kTouchUpInside, [pressed](pui::Control& c) {
      if (c.tag() >= 0 && pressed) pressed(c.tag());
    });
  }
}

// The table is its own data source and needs a shared_ptr to itself for that, so the setup happens
// here and not in a constructor.
std::shared_ptr<VmpRecommandSearchTableView> VmpRecommandSearchTableView::create(const pui::Rect& frame) {
  auto view = std::shared_ptr<VmpRecommandSearchTableView>(new VmpRecommandSearchTableView(frame));
  view->set_identifier("recommandSearchTable");
  view->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  view->set_tag(kTag);
  view->set_scroll_enabled(false);
  view->set_background_color(pui::Color::white());
  view->set_row_height(kRowHeight);
  view->set_data_source(view);
  view->set_hidden(true);
  return view;
}

void VmpRecommandSearchTableView::searchNoResultCellPressed(const VmpNoSearchResultCellView& item) {
  if (item.tag() >= 0 && selectedVideoBlock) selectedVideoBlock(item.tag());
}

// Rounds up so that a partly filled row counts: 5 items give (5 + 3) / 4 = 2 rows, 9 give 3, cut
// to kMaxRows. A list that was not set or has been released gives no rows.
int VmpRecommandSearchTableView::number_of_rows(pui::TableView&, int) {
  auto list = m_list.lock();
  if (!list) return 0;
  return std::min(kMaxRows, static_cast<int>((list->size() + 3) / 4));
}

std::shared_ptr<pui::TableViewCell> VmpRecommandSearchTableView::cell_for_row(pui::TableView& table,
                                                                             const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VmpNoSearchResultCell>(table.dequeue_reusable_cell(VmpNoSearchResultCell::kReuseIdentifier));
  if (!cell) cell = vmpMake<VmpNoSearchResultCell>();
  // The callback is stored in the cell's views, so it holds the table weakly and does not keep it
  // alive.
  std::weak_ptr<VmpRecommandSearchTableView> weak = std::static_pointer_cast<VmpRecommandSearchTableView>(shared_from_this());
  // Stands in when the list is gone. setData uses the list during the call alone, so a local is
  // enough.
  const VmpHotItems none;
  auto list = m_list.lock();
  cell->setData(list ? *list : none, ip.row, [weak](int index) {
    auto self = weak.lock();
    if (self && self->selectedVideoBlock) self->selectedVideoBlock(index);
  });
  return cell;
}
