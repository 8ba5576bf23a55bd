/*
 * Builds the panel and feeds its table from the play manager's episode list. show() copies that
 * list into the data source, reloads the table and scrolls to the playing row; the table then asks
 * the data source for counts, heights and cells. The first task picks the layout, and rowCount(),
 * currentPlayRow() and cell_for_row() must agree on it, or the row scrolled to would not be the
 * row that holds the episode. The more button works from the same copied list.
 */
#include "app/UI/Player/VmpUILocalEpisodeInPlayer.h"

#include "app/Download/VmpTaskEntity.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayerUIController.h"
#include "app/UI/Player/VmpUILocalEpisodeInPlayerCells.h"
#include "app/UI/Widgets/VmpAutoLayout.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

namespace pui = platform::ui;
namespace pf = platform::foundation;

// ---- data source

bool VmpUILocalEpisodeDataSourceInPlayer::firstIsDate() const {
  // An empty list or a null first entry counts as not date-numbered, so both fall back to the
  // grid.
  return !episodeData.empty() && episodeData.front() && episodeData.front()->isVarietyNum();
}

int VmpUILocalEpisodeDataSourceInPlayer::number_of_rows(pui::TableView&, int) {
  return static_cast<int>(
      VmpUILocalEpisodeInPlayer::rowCount(static_cast<long>(episodeData.size()), firstIsDate()));
}

double VmpUILocalEpisodeDataSourceInPlayer::height_for_row(pui::TableView&, const pui::IndexPath&) {
  // The list's item is 69 high and the grid's 40, which leaves a gap of 20 or 10 points under the
  // items.
  return firstIsDate() ? 89 : 50;
}

std::shared_ptr<pui::TableViewCell>
VmpUILocalEpisodeDataSourceInPlayer::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  // A negative row is raised to 0 first, since the cast to an unsigned type would turn it into a
  // huge index.
  const auto row = static_cast<std::size_t>(std::max(0, ip.row));
  if (firstIsDate()) {
    auto cell = std::dynamic_pointer_cast<VmpUIListLocalEpisodeInPlayerCell>(
        table.dequeue_reusable_cell(VmpUIListLocalEpisodeInPlayerCell::kReuseIdentifier));
    // The cast gives null when nothing was dequeued, and a new cell is made then. The two layouts
    // use different reuse identifiers, so one table can switch between them from one show to the
    // next.
    if (!cell) cell = VmpUIListLocalEpisodeInPlayerCell::make();
    // A row past the end passes null, which the item shows as blank text.
    cell->refreshCellWithData(row < episodeData.size() ? episodeData[row] : nullptr);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<VmpUIGridLocalEpisodeInPlayerCell>(
      table.dequeue_reusable_cell(VmpUIGridLocalEpisodeInPlayerCell::kReuseIdentifier));
  if (!cell) cell = VmpUIGridLocalEpisodeInPlayerCell::make();
  std::vector<std::shared_ptr<VmpTaskEntity>> tasks;
  // Row 1 of seven tasks takes indexes 5 and 6 and stops; the cell hides its other three items.
  for (std::size_t k = row * 5; k < row * 5 + 5 && k < episodeData.size(); ++k)
    tasks.push_back(episodeData[k]);
  cell->refreshCellWithData(tasks);
  return cell;
}

pui::IndexPath VmpUILocalEpisodeDataSourceInPlayer::currentPlayIndexPath() const {
  return pui::IndexPath{
      0, static_cast<int>(VmpUILocalEpisodeInPlayer::currentPlayRow(
             episodeData, VmpPlayManager::sharedInstance()->localCurrentPlayTask()))};
}

// ---- panel

std::shared_ptr<VmpUILocalEpisodeInPlayer> VmpUILocalEpisodeInPlayer::make(const pui::Rect& frame) {
  // The table and data source are created here and not in the constructor, so show() and
  // moreButtonClicked() need a panel that came from make().
  auto v = std::make_shared<VmpUILocalEpisodeInPlayer>(frame);
  v->set_identifier("localEpisodePanel");
  v->set_background_color(pui::Color::rgba(0, 0, 0, 0.9));
  v->m_dataSource = std::make_shared<VmpUILocalEpisodeDataSourceInPlayer>();
  v->m_tableView = std::make_shared<pui::TableView>(pui::Rect{});
  v->m_tableView->set_identifier("localEpisodeTable");
  v->m_tableView->set_background_color(pui::Color::clear());
  v->m_tableView->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  v->m_tableView->set_indicator_style(pui::ScrollIndicatorStyle::kWhite);
  v->m_tableView->set_shows_horizontal_scroll_indicator(false);
  v->m_tableView->set_multiple_touch_enabled(false);
  v->m_tableView->set_data_source(v->m_dataSource);
  v->m_tableView->set_table_delegate(v->m_dataSource);
  v->add_subview(v->m_tableView);
  // 16 points from the panel's left and 10 from its top, flush with its
  // right edge, and 60 above its foot, where the more button lies.
  VmpLayoutRect place;
  place.origin = {16, 10};
  place.end = {0, 60};
  // A panel of 347 by 400 gives the table 331 by 330 points.
  VmpAutoLayout::autoSetupWithRect(*v->m_tableView, place);
  // In a panel 400 high the button spans 350 to 390, 10 points below the table's end at 340 and 10
  // above the foot.
  auto more = std::make_shared<pui::Button>(pui::Rect{10, frame.size.height - 10 - 40, 317, 40},
                                            "在线观看更多剧集", pui::ButtonType::kCustom);
  more->set_font(pui::Font::system(13));
  more->set_title_color(pui::Color::white());
  more->set_background_color(pui::Color::rgba(50 / 255.0, 50 / 255.0, 50 / 255.0));
  more->set_alpha(0.6);
  more->set_identifier("localMoreBtn");
  // The panel holds the button through its subviews, so a strong capture in the action would keep
  // the panel alive in a cycle.
  std::weak_ptr<VmpUILocalEpisodeInPlayer> weak = v;
  more->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->moreButtonClicked();
  });
  v->add_subview(more);
  return v;
}

bool VmpUILocalEpisodeInPlayer::canShowedNow() {
  for (const auto& t : VmpPlayManager::sharedInstance()->ui_selectEposides())
    if (t && t->downloadState == kDownloadStateFinished) return true;
  return false;
}

long VmpUILocalEpisodeInPlayer::rowCount(long count, bool firstIsDate) {
  if (firstIsDate) return count;
  // Dividing as float keeps the fraction for ceil: 7 tasks give 1.4 and so 2 rows, 10 give 2, and
  // 0 give 0. Integer division would drop the partly filled last row.
  return static_cast<long>(std::ceil(static_cast<float>(count) / 5.0f));
}

long VmpUILocalEpisodeInPlayer::currentPlayRow(
    const std::vector<std::shared_ptr<VmpTaskEntity>>& tasks,
    const std::shared_ptr<VmpTaskEntity>& playing) {
  // The first task with the playing episode's id wins; i stays 0 when nothing plays or nothing
  // matches.
  long i = 0;
  for (size_t k = 0; playing && k < tasks.size(); ++k) {
    if (tasks[k] && tasks[k]->episodeId == playing->episodeId) {
      i = static_cast<long>(k);
      break;
    }
  }
  // This is the same test as firstIsDate(), made on the list passed in. Index 5 is row 5 of a list
  // but row 1 of a grid.
  const bool date = !tasks.empty() && tasks.front() && tasks.front()->isVarietyNum();
  return date ? i : i / 5;
}

void VmpUILocalEpisodeInPlayer::show() {
  // With no finished download the panel keeps the list and rows it had.
  if (!canShowedNow()) return;
  m_dataSource->episodeData = VmpPlayManager::sharedInstance()->ui_selectEposides();
  m_tableView->reload_data();
  const auto ip = m_dataSource->currentPlayIndexPath();
  // currentPlayRow() gives 0 for an empty list too, so the row is checked against the table before
  // scrolling to it.
  if (ip.row < m_tableView->number_of_rows(0))
    m_tableView->scroll_to_row(ip, pui::TableViewScrollPosition::kTop);
}

void VmpUILocalEpisodeInPlayer::moreButtonClicked() {
  const auto& list = m_dataSource->episodeData;
  // The list is empty until the first show(), and a tap then posts nothing. The first task
  // supplies the media and channel ids for the whole list.
  if (list.empty() || !list.front()) return;
  const auto& first = *list.front();
  pf::Dictionary info{{VmpPlayerUIController::kLocalListMid, pf::Value(first.mediaId)},
                      {VmpPlayerUIController::kLocalListMType, pf::Value(std::string("mplay"))},
                      {VmpPlayerUIController::kLocalListChannelId, pf::Value(first.channelId)}};
  // The pointer goes down to the panel's own type first, because Object is a separate base that
  // the view's pointer cannot be converted to directly.
  auto me = std::static_pointer_cast<VmpUILocalEpisodeInPlayer>(shared_from_this());
  pf::NotificationCenter::default_center().post(VmpPlayerUIController::kLocalListNotification,
                                                pf::Value(std::static_pointer_cast<pf::Object>(me)),
                                                std::move(info));
}
