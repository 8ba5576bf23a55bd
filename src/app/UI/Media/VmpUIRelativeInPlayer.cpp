/*
 * Shows, in a side panel of the player, the list that goes with the playing item, and turns a tap
 * into a play request. The panel is its table's data source and delegate, and the tap target of
 * its cells. Rows and cells are computed from the shared model whenever the table asks, so the
 * panel stores no items, just two flags that build() derives from the model's template. Control
 * runs from make() to build(), then show() reloads the table, and a tapped cell calls TapItem(),
 * which hands the index back to the model.
 */
#include "app/UI/Media/VmpUIRelativeInPlayer.h"

#include "app/CommonService/VmpEntityMediaRelate.h"
#include "app/CommonService/VmpEntityVideoRelates.h"
#include "app/CommonService/VmpEntityVideoTopic.h"
#include "app/UI/Media/VMRelateCells.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"
#include "app/UI/Widgets/VmpAutoLayout.h"

#include <cmath>

namespace pui = platform::ui;
using Model = VmpMediaPageSharedData;

namespace {

std::shared_ptr<Model> ui_relative_in_player_model() { return Model::sharedInstance(); }

// Takes anything that tests as a bool and points to a container, so a missing list counts as 0,
// the same as an empty one.
template <class List> std::size_t sizeOf(const List& list) { return list ? list->size() : 0; }

std::size_t mediaCount() {
  const auto& r = ui_relative_in_player_model()->mediaRelates();
  return r ? sizeOf(r->medias) : 0;
}

// Returns a copy of the vector whose elements are shared with the model. A missing topic, relates
// object or list gives an empty vector, so callers need no null checks.
std::vector<std::shared_ptr<VmpEntityRelateVideo>> uiRelativeInPlayerVideosOf(bool topic) {
  if (topic) {
    const auto& t = ui_relative_in_player_model()->videoTopic();
    if (t && t->videos) return *t->videos;
  } else {
    const auto& r = ui_relative_in_player_model()->videoRelates();
    if (r && r->videos) return *r->videos;
  }
  return {};
}

// The position of the playing item of a video list, -1 when none plays.
long playingIndex() {
  const auto& info = ui_relative_in_player_model()->currentPlayVideoInfo();
  if (!info) return -1;
  // An index of any other type counts positions in a different list, so it must not be used as a
  // row here.
  const auto type = info->type();
  if (type != VmpCurrentPlayVideoInfo::kShortVideo && type != VmpCurrentPlayVideoInfo::kTopicItem)
    return -1;
  return static_cast<long>(info->currentPlayIndex());
}

} // namespace

std::shared_ptr<VmpUIRelativeInPlayer> VmpUIRelativeInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIRelativeInPlayer>(frame);
  // build() needs the finished shared_ptr, because it calls self() to register the panel with its
  // table; a constructor could not do that.
  v->build();
  return v;
}

void VmpUIRelativeInPlayer::build() {
  set_identifier("relatedPanel");
  // Read once: the row count, row height, cell class and tap route all follow these two flags, so
  // they stay consistent with each other if the model's template changes later.
  const auto t = ui_relative_in_player_model()->playTemplate();
  m_isLongVideo = t == Model::kMedia;
  m_isVideoTopic = t == Model::kVideoTopic;
  VmpBlurView::setBlurBackground(VmpBlurView::grey(), *this);
  const double w = bounds().size.width, h = bounds().size.height;
  auto top = std::make_shared<pui::View>(pui::Rect{0, 0, w, 1});
  top->set_background_color(pui::Color::white(1.0, 0.1));
  add_subview(top);
  m_tableView = std::make_shared<pui::TableView>(pui::Rect{});
  m_tableView->set_identifier("relatedTable");
  m_tableView->set_background_color(pui::Color::clear());
  m_tableView->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_tableView->set_multiple_touch_enabled(false);
  m_tableView->set_indicator_style(pui::ScrollIndicatorStyle::kWhite);
  m_tableView->set_shows_horizontal_scroll_indicator(false);
  auto me = self<VmpUIRelativeInPlayer>();
  // The aliasing constructor gives a pointer to the interface part of the panel that shares
  // ownership with me, rather than starting a second owner.
  m_tableView->set_data_source(std::shared_ptr<pui::TableViewDataSource>(me, me.get()));
  m_tableView->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(me, me.get()));
  add_subview(m_tableView);
  // Two points beyond the panel's left edge, flush with its other edges.
  VmpLayoutRect place;
  place.origin = {-2, 0};
  place.end = {0, 0};
  VmpAutoLayout::autoSetupWithRect(*m_tableView, place);
  auto left = std::make_shared<pui::View>(pui::Rect{0, 0, 1, h});
  left->set_background_color(pui::Color::rgba(58 / 255.0, 60 / 255.0, 63 / 255.0));
  // Added after the table, which also covers this strip, so the line is drawn over the rows.
  add_subview(left);
}

// Static and based on the model's current template, not on the panel's flags, so it can be asked
// before a panel exists.
bool VmpUIRelativeInPlayer::canShow() {
  switch (ui_relative_in_player_model()->playTemplate()) {
  case Model::kMedia:
    return mediaCount() > 0;
  case Model::kShortVideo:
    return !uiRelativeInPlayerVideosOf(false).empty();
  default:
    return !uiRelativeInPlayerVideosOf(true).empty();
  }
}

void VmpUIRelativeInPlayer::show() {
  if (!canShow()) return;
  // The reload comes first so that the row count checked below belongs to the current list. The
  // check drops -1 and an index past the end; with nine rows, index 3 scrolls and index 9 does
  // not.
  m_tableView->reload_data();
  if (m_isLongVideo) return;
  const long row = playingIndex();
  if (row >= 0 && row < m_tableView->number_of_rows(0))
    m_tableView->scroll_to_row({0, static_cast<int>(row)}, pui::TableViewScrollPosition::kTop,
                               false);
}

int VmpUIRelativeInPlayer::number_of_rows(pui::TableView&, int) {
  // Rounds up so that an odd last item keeps a row: 5 medias give 2.5, hence 3 rows. Integer
  // division would give 2 and hide the fifth.
  if (m_isLongVideo) return static_cast<int>(std::ceil(static_cast<float>(mediaCount()) / 2.0f));
  return static_cast<int>(uiRelativeInPlayerVideosOf(m_isVideoTopic).size());
}

double VmpUIRelativeInPlayer::height_for_row(pui::TableView&, const pui::IndexPath&) {
  return m_isLongVideo ? kMediaRowHeight : kVideoRowHeight;
}

std::shared_ptr<TapRelateDelegate> VmpUIRelativeInPlayer::tapDelegate() {
  auto me = self<VmpUIRelativeInPlayer>();
  return std::shared_ptr<TapRelateDelegate>(me, me.get());
}

std::shared_ptr<pui::TableViewCell> VmpUIRelativeInPlayer::cell_for_row(pui::TableView& table,
                                                                        const pui::IndexPath& ip) {
  if (m_isLongVideo) {
    auto cell = std::dynamic_pointer_cast<VMCellRelate>(
        table.dequeue_reusable_cell(VMCellRelate::kReuseIdentifier));
    if (!cell) {
      cell = std::make_shared<VMCellRelate>();
      cell->build();
    }
    cell->setPlayerPage(true);
    const auto& r = ui_relative_in_player_model()->mediaRelates();
    static const std::vector<std::shared_ptr<VmpRelateMedia>> kNone;
    // The cell receives its row and the whole list, not an item index; row 2 shows items 4 and 5,
    // and leaves a place empty if the list ends first.
    cell->loadIndex(ip.row, r && r->medias ? *r->medias : kNone, tapDelegate());
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<VMCellVideo>(
      table.dequeue_reusable_cell(VMCellVideo::kReuseIdentifier));
  if (!cell) {
    cell = std::make_shared<VMCellVideo>();
    cell->build();
  }
  cell->setPlayerPage(true);
  // Passing -1 leaves every row unmarked, so a related video is not marked even while its index is
  // the playing one.
  cell->loadIndex(ip.row, uiRelativeInPlayerVideosOf(m_isVideoTopic), tapDelegate(),
                  m_isVideoTopic ? playingIndex() : -1);
  return cell;
}

void VmpUIRelativeInPlayer::TapItem(std::int32_t index) {
  if (m_isVideoTopic) {
    const auto& info = ui_relative_in_player_model()->currentPlayVideoInfo();
    // Tapping the item that already plays must not restart it.
    if (index == (info ? info->currentPlayIndex() : 0)) return;
    ui_relative_in_player_model()->changePlay(index);
  } else if (m_isLongVideo) {
    // The index is the item's place in the list, not its row: the first item of row 2 arrives as
    // 4.
    ui_relative_in_player_model()->playMediaRelative(index);
  } else {
    // The model plays it from the main queue, after this tap has been handled.
    ui_relative_in_player_model()->playVideoRelative(index);
  }
}

void VmpInstallRelatedPanelInPlayer() {
  // Stores the factory in a shared slot, so this has to run before the player panel that uses it
  // is made.
  VmpPlayerRelatedPanelMaker() = [](const pui::Rect& frame) -> std::shared_ptr<VmpPlayerSidePanel> {
    return VmpUIRelativeInPlayer::make(frame);
  };
}
