/*
 * Shows search results in three layers: an item view displays one video, a row holds three long or
 * five short videos, and a list view is a table that supplies its own rows. For a row, the list
 * takes a reusable cell or makes one, and the cell turns row and column into an index in the flat
 * result list. That index is stored as the item view's tag, and a tap sends it back through the
 * row's action to the list's selection block. The lists hold the results weakly, so their owner
 * must keep them alive while they are shown. A separate view covers the case of no results.
 */
#include "app/UI/Search/VmpSearchResultViews.h"

#include "app/UI/Search/VmpMakeView.h"
#include "app/UI/Widgets/VmpIVOImageButtonWithBorder.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/Device.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextLayout.h"

#include <cstdio>
#include <cstdlib>

namespace pui = platform::ui;

namespace {

const pui::Color kGrey89 = pui::Color::rgba(89 / 255.0, 89 / 255.0, 89 / 255.0);
const pui::Color kOrange = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);

std::shared_ptr<pui::Label> label(const pui::Rect& frame, double size, const pui::Color& colour) {
  auto l = std::make_shared<pui::Label>(frame);
  l->set_font(pui::Font::system(size));
  l->set_text_color(colour);
  l->set_user_interaction_enabled(false);
  return l;
}

// A missing value and an empty one both give the placeholder text.
std::string orNone(const std::optional<std::string>& s) { return s && !s->empty() ? *s : std::string("暂无"); }

} // namespace

std::string VmpFormatPlayCountText(const std::string& count) {
  // The shared play-count text: the number compared as unsigned, the text
  // itself below 10001 (an empty count gives an empty text).
  const long long n = std::strtoll(count.c_str(), nullptr, 10);
  const auto u = static_cast<unsigned long long>(n);
  char buf[64];
  // Text without a leading number parses as 0 and so comes back unchanged. "10000" is also
  // returned as it is, "10001" becomes "1.0万", "123456" becomes "12.3万", "100000000" still gives
  // "10000.0万", and "100000001" gives "1.0亿".
  if (u < 10001) return count;
  if (u < 100000001) {
    std::snprintf(buf, sizeof buf, "%.1f万", static_cast<double>(n) / 10000);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f亿", static_cast<double>(n) / 100000000);
  }
  return buf;
}

VmpSearchResultLongVideoCellView::VmpSearchResultLongVideoCellView() : Button(pui::ButtonType::kCustom) {}

// Has to run once before any content is set, because setContentBySearchResultItem writes to the
// poster and labels created here without checking them.
void VmpSearchResultLongVideoCellView::build() {
  set_frame(pui::Rect{0, 0, kWidth, kHeight});
  set_exclusive_touch(true);
  set_background_image(VmpImageNamed("media_press"), pui::ControlState::kHighlighted);
  poster = std::make_shared<VmpIVOImageView>(pui::Rect{0, 0, 119, 160}, VmpImageNamed("search_media"));
  // The poster and the labels take no touches, so a tap anywhere on the item belongs to the button
  // itself.
  poster->set_user_interaction_enabled(false);
  add_subview(poster);
  nameLabel = label(pui::Rect{130, 0, 142, 20}, 16, pui::Color::white(11 / 255.0));
  nameLabel->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  scoreLabel = label(pui::Rect{270, 0, 30, 20}, 16, kOrange);
  add_subview(nameLabel);
  add_subview(scoreLabel);
  double y = 36;
  // The loop fills the five members through their addresses, in display order, at y 36, 60, 84,
  // 108 and 132. The last one ends at 156, just inside the poster's height of 160.
  for (auto* l : {&onameLabel, &directorLabel, &actorLabel, &catesLabel, &releaseLabel}) {
    *l = label(pui::Rect{130, y, 170, 24}, 14, kGrey89);
    add_subview(*l);
    y += 24;
  }
}

// Item views are reused for other results, so every field is written each time; a missing value
// has to overwrite what the previous item left behind.
void VmpSearchResultLongVideoCellView::setContentBySearchResultItem(const VMSearchResultMediaItemEntity& item) {
  poster->setImageURL(item.poster.value_or(std::string()));
  nameLabel->set_text(item.name.value_or(std::string()));
  scoreLabel->set_text(item.score.value_or(std::string()));
  onameLabel->set_text("又名：暂无");
  directorLabel->set_text("导演：" + orNone(item.director));
  actorLabel->set_text("主演：" + orNone(item.actor));
  catesLabel->set_text("题材：" + orNone(item.category));
  releaseLabel->set_text(item.publish.value_or(std::string()));
}

VmpSearchResultShortVideoCellView::VmpSearchResultShortVideoCellView() : Button(pui::ButtonType::kCustom) {}

void VmpSearchResultShortVideoCellView::build() {
  set_frame(pui::Rect{0, 0, kWidth, kHeight});
  set_exclusive_touch(true);
  // The bordered picture button, taking no touches: a tap is the item's.
  auto poster = std::make_shared<VmpIVOImageButtonWithBorder>(pui::Rect{0, 0, 182, 103},
                                                              VmpImageNamed("search_video"));
  poster->drawBorder();
  postersImageView = poster;
  postersImageView->set_user_interaction_enabled(false);
  add_subview(postersImageView);
  // The width of 0 is only a start value: setting an item fits the label to its duration text, and
  // until then it is hidden.
  timeLabel = label(pui::Rect{0, 80, 0, 19}, 12, pui::Color::white());
  timeLabel->set_font(pui::Font("HelveticaNeue", 12));
  timeLabel->set_background_color(pui::Color::rgba(0, 0, 0, 0.5));
  timeLabel->set_text_alignment(pui::TextAlignment::kCenter);
  timeLabel->set_hidden(true);
  add_subview(timeLabel);
  descLabel = label(pui::Rect{0, 110, 182, 40}, 14, pui::Color::white(1.0 / 3));
  descLabel->set_font(pui::Font("HelveticaNeue", 14));
  descLabel->set_number_of_lines(2);
  add_subview(descLabel);
  playCountLabel = label(pui::Rect{0, 146, 150, 14}, 13, pui::Color::white(0.6));
  add_subview(playCountLabel);
}

void VmpSearchResultShortVideoCellView::setContentBySearchResultItem(const VMSeachResultVideoItemEntity& item) {
  postersImageView->setImageURL(item.still.value_or(std::string()));
  const std::string duration = item.duration.value_or(std::string());
  // Hiding the label also keeps a reused view from showing the previous item's duration when the
  // new one has none.
  timeLabel->set_hidden(duration.empty());
  if (!duration.empty()) {
    timeLabel->set_text(duration);
    const double w = timeLabel->size_that_fits(pui::Size{182, 19}).width;
    // Keeps the label 4 points from the picture's right and bottom edges, with 2 points of room on
    // each side of the centred text. For a text 30 wide, x is 182 - 30 - 8 = 144 and the width 34,
    // so it ends at 178 of 182; its bottom is 99 of 103.
    timeLabel->set_frame(pui::Rect{182 - w - 8, 80, w + 4, 19});
  }
  descLabel->set_text(item.name.value_or(std::string()));
  // Formed from the item's own count each time an item is set.
  playCountLabel->set_text(item.vv ? "播放:" + VmpFormatPlayCountText(*item.vv) : std::string());
}

template <class ItemView, class Item, int N>
VmpSearchResultRow<ItemView, Item, N>::VmpSearchResultRow(const std::string& reuse, double firstX, double gap,
                                                          double ruleY)
    : TableViewCell(pui::TableViewCellStyle::kDefault, reuse), m_firstX(firstX), m_gap(gap), m_ruleY(ruleY) {}

// Creates the N item views once per cell. Later calls to setData only refill, show or hide them,
// so the length of views stays N, which the index loops below rely on.
template <class ItemView, class Item, int N>
void VmpSearchResultRow<ItemView, Item, N>::build() {
  const double firstX = m_firstX, gap = m_gap, ruleY = m_ruleY;
  set_frame(pui::Rect{0, 0, 1024, ruleY + 1});
  set_background_color(pui::Color::clear());
  // Only the items take touches: a tap between them leaves the row as it was.
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  double x = firstX;
  for (int i = 0; i < N; ++i) {
    auto view = vmpMake<ItemView>();
    view->set_frame(pui::Rect{x, 0, ItemView::kWidth, ItemView::kHeight});
    content_view()->add_subview(view);
    views.push_back(view);
    x += ItemView::kWidth + gap;
  }
  // A hairline: half a point on a double-density screen; the long-video
  // row's is the divider picture.
  const double thickness = platform::foundation::Device::current().screen().scale >= 2 ? 0.5 : 1;
  // The rule has the same margin on both sides: with firstX 25 it is 1024 - 50 = 974 wide.
  const pui::Rect ruleFrame{firstX, ruleY, 1024 - 2 * firstX, thickness};
  std::shared_ptr<pui::View> rule;
  // The number of items per row tells the two kinds apart at compile time: three means the
  // long-video row. Another row type with N = 3 would get the picture too.
  if constexpr (N == 3) {
    rule = std::make_shared<pui::ImageView>(ruleFrame, VmpImageNamed("home_imageline.png"));
  } else {
    rule = std::make_shared<pui::View>(ruleFrame);
    rule->set_background_color(pui::Color::white(0.8));
  }
  rule->set_identifier("resultRule");
  content_view()->add_subview(rule);
  // No action has been added yet, so each token starts at 0; setPressAction replaces it with a
  // real one.
  m_tokens.assign(N, 0);
}

// Maps the row to its stretch of the flat list: with five per row, row 2 covers indexes 10 to 14,
// and its fourth view gets 5 * 2 + 3 = 13.
template <class ItemView, class Item, int N>
void VmpSearchResultRow<ItemView, Item, N>::setData(const std::vector<std::shared_ptr<Item>>& list, int row) {
  for (int i = 0; i < N; ++i) setupCellView(*views[i], list, N * row + i);
}

template <class ItemView, class Item, int N>
void VmpSearchResultRow<ItemView, Item, N>::setupCellView(ItemView& view, const std::vector<std::shared_ptr<Item>>& list,
                                                          int index) {
  // The last row may be only partly filled: with seven items, three per row, row 2 asks for 6, 7
  // and 8, and only 6 exists. Places past the end, and null entries, are hidden and tagged -1,
  // which the press action ignores. The test for a negative index comes before the cast, which
  // would turn it into a huge number.
  if (index >= 0 && static_cast<std::size_t>(index) < list.size() && list[index]) {
    view.setContentBySearchResultItem(*list[index]);
    view.set_tag(index);
    view.set_hidden(false);
  } else {
    view.set_hidden(true);
    view.set_tag(-1);
  }
}

template <class ItemView, class Item, int N>
void VmpSearchResultRow<ItemView, Item, N>::setPressAction(std::function<void(int)> action) {
  for (int i = 0; i < N; ++i) {
    // A reused cell still carries the action of its previous use. Without this removal actions
    // would pile up and one tap would be reported several times.
    views[i]->remove_action(m_tokens[i]);
    m_tokens[i] = views[i]->add_action(pui::ControlEvent::kTouchUpInside, [action](pui::Control& c) {
      // The tag is read at the time of the tap, so the action reports the item the view shows
      // then, whichever of setData and setPressAction ran last.
      if (c.tag() >= 0 && action) action(c.tag());
    });
  }
}

// Margin 25, gap 22 and the rule at y 175, which is 15 points below the posters' bottom edge at
// 160.
VmpSearchResultLongVideoCell::VmpSearchResultLongVideoCell() : VmpSearchResultRow(kReuseIdentifier, 25, 22, 175) {}

// The rule at y 172 lies 12 points below the play count, which ends at 146 + 14 = 160.
VmpSearchResultShortVideoCell::VmpSearchResultShortVideoCell() : VmpSearchResultRow(kReuseIdentifier, 25, 16, 172) {}

// The row's members are defined only in this source file, so the instantiations other files link
// against have to be made here. A new kind of row needs its own line.
template class VmpSearchResultRow<VmpSearchResultLongVideoCellView, VMSearchResultMediaItemEntity, 3>;
template class VmpSearchResultRow<VmpSearchResultShortVideoCellView, VMSeachResultVideoItemEntity, 5>;

namespace {

// Rounds up so that a partly filled last row counts: seven items at three per row give (7 + 2) / 3
// = 3 rows, and an empty list gives 0. A list that no longer exists also gives 0, so the table
// asks for no cells from it.
template <class List>
int rowsOf(const std::weak_ptr<List>& weak, int perRow) {
  auto list = weak.lock();
  return list ? static_cast<int>((list->size() + perRow - 1) / perRow) : 0;
}

// Both lists: hidden, white, without separators, their own data source.
template <class ListView>
std::shared_ptr<ListView> makeList(std::shared_ptr<ListView> view, const char* identifier) {
  view->set_identifier(identifier);
  view->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  view->set_tag(ListView::kTag);
  view->set_background_color(pui::Color::white());
  view->set_row_height(ListView::kRowHeight);
  // The view is its own data source, which takes a shared_ptr to it; this therefore happens after
  // construction, not in the constructor.
  view->set_data_source(view);
  view->set_hidden(true);
  return view;
}

// A row of `list` for row `row`, its item views reporting to the list's selection block.
template <class Cell, class ListView, class List>
std::shared_ptr<pui::TableViewCell> rowOf(ListView& view, pui::TableView& table, const std::weak_ptr<List>& list,
                                          int row, std::function<void(int)> ListView::*block) {
  auto cell = std::dynamic_pointer_cast<Cell>(table.dequeue_reusable_cell(Cell::kReuseIdentifier));
  // Reached when no cell is waiting for reuse, or when the one found is of another class.
  if (!cell) cell = vmpMake<Cell>();
  if (auto items = list.lock()) cell->setData(*items, row);
  // The cell can outlive the list view, so its action holds the view weakly and does nothing once
  // it is gone.
  std::weak_ptr<ListView> weak = std::static_pointer_cast<ListView>(view.shared_from_this());
  cell->setPressAction([weak, block](int index) {
    auto self = weak.lock();
    // The block is looked up through the member pointer at each tap, so one set or replaced after
    // the cell was made still takes effect, and an unset one is skipped.
    if (self && (*self).*block) ((*self).*block)(index);
  });
  return cell;
}

} // namespace

std::shared_ptr<VmpSearchResultLongVideoView> VmpSearchResultLongVideoView::create(const pui::Rect& frame) {
  return makeList(std::shared_ptr<VmpSearchResultLongVideoView>(new VmpSearchResultLongVideoView(frame)),
                  "searchResultMediaTable");
}

// The 3 must equal the item count of the long-video row; with any other number, rows would be
// missing at the end or come out empty.
int VmpSearchResultLongVideoView::number_of_rows(pui::TableView&, int) { return rowsOf(m_list, 3); }

std::shared_ptr<pui::TableViewCell> VmpSearchResultLongVideoView::cell_for_row(pui::TableView& table,
                                                                              const pui::IndexPath& ip) {
  return rowOf<VmpSearchResultLongVideoCell>(*this, table, m_list, ip.row,
                                             &VmpSearchResultLongVideoView::selectedLongVideoBlock);
}

std::shared_ptr<VmpSearchResultShortVideoView> VmpSearchResultShortVideoView::create(const pui::Rect& frame) {
  return makeList(std::shared_ptr<VmpSearchResultShortVideoView>(new VmpSearchResultShortVideoView(frame)),
                  "searchResultVideoTable");
}

// Five matches the item count of the short-video row, for the same reason as the three above.
int VmpSearchResultShortVideoView::number_of_rows(pui::TableView&, int) { return rowsOf(m_list, 5); }

std::shared_ptr<pui::TableViewCell> VmpSearchResultShortVideoView::cell_for_row(pui::TableView& table,
                                                                               const pui::IndexPath& ip) {
  return rowOf<VmpSearchResultShortVideoCell>(*this, table, m_list, ip.row,
                                              &VmpSearchResultShortVideoView::selectedVideoBlock);
}

VmpNoSearchVideoView::VmpNoSearchVideoView(const pui::Rect& frame) : View(frame) {}

// Positions are worked out once from the width the view has now, so the frame must be set
// beforehand and a later resize does not centre the parts again. At a width of 1024 the picture
// starts at (1024 - 178) / 2 = 423; it ends at y 316, 20 points above the text.
void VmpNoSearchVideoView::build() {
  const pui::Rect frame = this->frame();
  set_identifier("noSearchResult");
  set_background_color(pui::Color::white());
  const double w = frame.size.width;
  auto picture = std::make_shared<VmpIVOImageView>(pui::Rect{(w - 178) / 2, 150, 178, 166},
                                                   VmpImageNamed("search-no-result"));
  add_subview(picture);
  // Its white shadow (0.2 opaque, 0.2 points down and right) is a white
  // copy behind it: a label draws none.
  auto shadow = std::make_shared<pui::Label>(pui::Rect{0.2, 336.2, w, 42}, kText);
  shadow->set_font(pui::Font("HelveticaNeue", 25));
  shadow->set_text_alignment(pui::TextAlignment::kCenter);
  shadow->set_text_color(pui::Color::white());
  shadow->set_alpha(0.2);
  shadow->set_identifier("noSearchResultShadow");
  add_subview(shadow);
  // Added after the white copy so that it is drawn on top; in the reverse order the copy would lie
  // over the text.
  auto text = std::make_shared<pui::Label>(pui::Rect{0, 336, w, 42}, kText);
  text->set_font(pui::Font("HelveticaNeue", 25));
  text->set_text_alignment(pui::TextAlignment::kCenter);
  add_subview(text);
}
