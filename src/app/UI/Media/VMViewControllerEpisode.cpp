/*
 * Fills and drives a three-section table of episodes, trailers and highlight clips. Loading is a
 * chain: the profile reply starts the episodes request, and a good episodes reply requests the
 * highlights, fills the data source and asks the shared model to start play. Taps go out to that
 * model, and the mark comes back as a notification, from which updateCurrentPlayInfo sets the
 * index path, reloads and scrolls. The controller and its data source hold separate copies of the
 * template word and the index path, which must stay equal. Quitting clears m_observing, which
 * stops retries and late highlight replies.
 */
#include "app/UI/Media/VMViewControllerEpisode.h"

#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Media/VmpEpisodeCells.h"
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"
#include "app/UI/Media/VmpMediaPageNotifications.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Player/VmpPlayTask.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cstdlib>

namespace pui = platform::ui;
namespace pfd = platform::foundation;
namespace N = VmpMediaPageNotification;
using Info = VmpCurrentPlayVideoInfo;

namespace {

// Separate reuse names keep cells of different classes apart: the download list and the plain list
// do not share one, so a dequeued list cell has the class that a fresh one would get.
constexpr const char* kCellList = "cellIdentifiervar";
constexpr const char* kCellListDownload = "cellIdentifiervardownload";
constexpr const char* kCellGrid = "cellIdentifier";
constexpr const char* kCellHeader = "cellIdentifierHeader";
constexpr const char* kCellAdvance = "cellIdentifierpre";

std::shared_ptr<VmpMediaPageSharedData> view_controller_episode_model() {
  return VmpMediaPageSharedData::sharedInstance();
}

// An absent list becomes an empty one, so the sizes and indexes taken from it need no test for a
// missing list.
template <class T>
std::vector<std::shared_ptr<T>> listOf(const std::optional<std::vector<std::shared_ptr<T>>>& list) {
  return list ? *list : std::vector<std::shared_ptr<T>>{};
}

// A number of 100 or more counts as a dated issue: "20260301" gives true and a taller list row,
// "12" gives false. Text such as "abc" reads as 0 through atoll and is false too.
bool isDateNum(const std::optional<std::string>& num) { return num && !num->empty() && std::atoll(num->c_str()) >= 100; }

} // namespace

// ---- the data source ----

int VMDataSourceEpisode::gridRows() const {
  // Adding one less than the row width rounds up: 7 episodes give (7 + 5) / 6 = 2 rows. Trailers
  // do not count in this mode.
  if (isDownload) return static_cast<int>((dataSource.size() + 5) / 6);
  // 12 episodes and 2 trailers give (14 + 4) / 5 = 3 rows, the last with four places used; no
  // entries give 0.
  return static_cast<int>((dataSource.size() + dataSourcePrevues.size() + 4) / 5);
}

int VMDataSourceEpisode::number_of_rows(pui::TableView&, int section) {
  switch (section) {
  case 0:
    if (templateType == "list") return static_cast<int>(dataSource.size() + dataSourcePrevues.size());
    if (templateType == "grid") return gridRows();
    // A template word other than "list" or "grid" leaves this section empty, while the highlights
    // can still show below.
    return 0;
  case 1:
    return dataSourceAdvancePre.empty() ? 0 : 1;
  case 2:
    return static_cast<int>(dataSourceAdvancePre.size());
  default:
    return 0;
  }
}

std::shared_ptr<pui::TableViewCell> VMDataSourceEpisode::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  const auto current = indexPath.value_or(pui::IndexPath{0, 0});
  // This compares table rows, which suits the list and the highlights. In a grid the current row
  // is an item index, so the grid branch passes it to the cell instead of using this flag.
  const bool checked = current.section == ip.section && current.row == ip.row;
  if (ip.section == 0 && templateType == "grid") {
    auto cell = std::dynamic_pointer_cast<VmpCellGrid>(table.dequeue_reusable_cell(kCellGrid));
    if (!cell) cell = VmpCellGrid::create(kCellGrid, isDownload);
    // The grid cell picks its own items by row number, so it gets both whole lists. The last
    // argument is the current item's index, or -1 while a highlight is current and no button here
    // may be marked.
    cell->loadIndex(ip.row, dataSource, dataSourcePrevues, delegate, isDownload,
                    current.section == 0 ? current.row : -1);
    return cell;
  }
  if (ip.section == 0) {
    const char* id = isDownload ? kCellListDownload : kCellList;
    auto cell = std::dynamic_pointer_cast<VmpCellList>(table.dequeue_reusable_cell(id));
    if (!cell)
      cell = isDownload ? VmpCellListDownload::create(id) : VmpCellList::create(id, false);
    const auto row = static_cast<std::size_t>(ip.row);
    if (row < dataSource.size()) {
      const auto& e = dataSource[row];
      // A reused cell may still be disabled from a downloaded episode, so the flag is raised again
      // before the download test.
      cell->enable = true;
      if (isDownload) {
        cell->downloadcell = true;
        // A null episode counts as not downloaded, so e is known to be set inside the branch
        // below.
        cell->downloaded = e && e->isDownload;
        if (cell->downloaded) {
          cell->enable = false;
          e->isSelected = true;
        }
      }
      cell->checked = checked;
      cell->setEpisode(e);
    } else if (row - dataSource.size() < dataSourcePrevues.size()) {
      const auto& p = dataSourcePrevues[row - dataSource.size()];
      cell->enable = true;
      cell->downloadcell = false;
      cell->downloaded = false;
      cell->checked = checked;
      cell->setMediaPrevue(p, p ? p->num : std::nullopt);
    }
    return cell;
  }
  if (ip.section == 1) {
    auto cell = table.dequeue_reusable_cell(kCellHeader);
    if (!cell) {
      cell = std::make_shared<pui::TableViewCell>(pui::TableViewCellStyle::kDefault, kCellHeader);
      cell->set_selection_style(pui::TableViewCellSelectionStyle::kNone);
      cell->set_background_color(pui::Color::clear());
    }
    auto label = cell->text_label();
    label->set_text("预告花絮");
    label->set_font(pui::Font("HelveticaNeue", 16));
    label->set_text_color(pui::Color::white(169.0 / 255));
    auto f = label->frame();
    label->set_frame({20, 30, std::max(f.size.width, 200.0), 20});
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<VmpCellList>(table.dequeue_reusable_cell(kCellAdvance));
  if (!cell) cell = VmpCellList::create(kCellAdvance, isDownload);
  cell->checked = checked;
  cell->enable = true;
  const auto row = static_cast<std::size_t>(ip.row);
  // A row past the end hands the cell a null clip instead of reading outside the list.
  cell->setMediaAdvance(row < dataSourceAdvancePre.size() ? dataSourceAdvancePre[row] : nullptr, ip.row);
  return cell;
}

// ---- the tab ----

VMViewControllerEpisode::VMViewControllerEpisode(std::string mid) : m_mediaId(std::move(mid)) {}

// Covers a tab that is released without clearWhenQuitPlay having run.
VMViewControllerEpisode::~VMViewControllerEpisode() {
  VmpAppStores::center().remove_observer(this);
}

void VMViewControllerEpisode::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  // The data source keeps its delegate weakly, so the tab owning the data source does not form a
  // cycle.
  m_tableDataSource->delegate = self<VMViewControllerEpisode>();
  view()->set_frame({0, 0, 313, 345});
  view()->set_background_color(pui::Color::clear());
  m_table = std::make_shared<pui::TableView>(pui::Rect{0, 10, 313, 335});
  m_table->set_identifier("episodeTable");
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_background_color(pui::Color::clear());
  m_table->set_table_delegate(self<VMViewControllerEpisode>());
  m_table->set_data_source(m_tableDataSource);
  view()->add_subview(m_table);
  addObserver();
}

void VMViewControllerEpisode::addObserver() {
  auto& center = VmpAppStores::center();
  // The callbacks hold the tab weakly: a registered observer does not keep it alive, and a post
  // that reaches a released tab does nothing.
  std::weak_ptr<VMViewControllerEpisode> weak = self<VMViewControllerEpisode>();
  // The owner must be the same address that remove_observer(this) names later. It is taken from a
  // VMViewControllerEpisode pointer because, with several base classes, a base pointer can have
  // another address.
  const std::weak_ptr<const void> owner = std::shared_ptr<const void>(self<VMViewControllerEpisode>());
  center.add_observer(owner, N::kCurrentPlayVideoChanged, [weak](const pfd::Notification&) {
    if (auto s = weak.lock()) s->updateCurrentPlayInfo();
  });
  center.add_observer(owner, N::kRequestMediaProfile, [weak](const pfd::Notification& n) {
    if (auto s = weak.lock()) s->onFetchMediaProfileCompleted(VmpMediaPageResult::of(n));
  });
  center.add_observer(owner, N::kRequestMediaEpisode, [weak](const pfd::Notification& n) {
    if (auto s = weak.lock()) s->onFetchMediaEpisodesCompleted(VmpMediaPageResult::of(n));
  });
  center.add_observer(owner, VmpPlayTask::kRetryMediaPlay, [weak](const pfd::Notification&) {
    if (auto s = weak.lock()) s->retryMediaPlay();
  });
  m_observing = true;
  view_controller_episode_model()->addClearDelegate(self<VMViewControllerEpisode>());
}

// After this the tab gets no more page notifications, and the cleared flag turns retryMediaPlay
// and a late highlights reply into no-ops. The table drops its delegate, so taps and height
// questions no longer reach the tab.
void VMViewControllerEpisode::clearWhenQuitPlay() {
  if (m_table) m_table->set_table_delegate(nullptr);
  VmpAppStores::center().remove_observer(this);
  m_observing = false;
}

void VMViewControllerEpisode::view_will_appear(bool animated) {
  VMUITableBaseViewController::view_will_appear(animated);
  // This callback is the way into the load chain when the tab appears: view_did_load itself
  // requests nothing.
  m_loading.willAppear(m_table, [this] { retryMediaPlay(); });
}

void VMViewControllerEpisode::view_did_disappear(bool animated) {
  VMUITableBaseViewController::view_did_disappear(animated);
  m_loading.didDisappear();
}

void VMViewControllerEpisode::showLoading() { m_loading.show(m_table); }

void VMViewControllerEpisode::hideLoading() { m_loading.hide(); }

void VMViewControllerEpisode::retryMediaPlay() {
  if (!m_observing) return;
  auto m = view_controller_episode_model();
  // With both replies held there is nothing to load, so the model is just asked to play. Otherwise
  // the chain restarts at the profile step, which moves on by itself when the profile is there.
  if (m->mediaProfile() && m->mediaEpisodes())
    m->startPlay(-1);
  else
    loadDataWithType(0);
}

void VMViewControllerEpisode::loadDataWithType(int type) {
  switch (type) {
  case 0:
    loadMediaProfile();
    break;
  case 1:
    loadMediaEpisodes();
    break;
  case 2:
    loadMediaAdvance();
    break;
  default:
    break;
  }
}

void VMViewControllerEpisode::report(const VMDisToUIDelegateEntity* r) {
  if (auto d = m_delegate.lock()) d->showStatus(r);
}

void VMViewControllerEpisode::loadMediaProfile() {
  // The spinner goes up before the test because the episodes step, reached directly when the
  // profile is held, needs it as well.
  showLoading();
  if (view_controller_episode_model()->mediaProfile()) {
    loadDataWithType(1);
    return;
  }
  // A null report carries no reply; the media page's showStatus ignores it.
  report(nullptr);
  view_controller_episode_model()->requestMediaProfile(m_mediaId);
}

void VMViewControllerEpisode::onFetchMediaProfileCompleted(const VMDisToUIDelegateEntity* r) {
  if (!r) return;
  report(r);
  if (r->returnType != 0)
    loadDataFailed();
  else
    loadDataWithType(1);
}

void VMViewControllerEpisode::loadMediaEpisodes() {
  view_controller_episode_model()->requestMediaEpisodes(m_mediaId);
}

void VMViewControllerEpisode::onFetchMediaEpisodesCompleted(const VMDisToUIDelegateEntity* given) {
  // The player posts the same name without a result after a local play's
  // first buffering: nothing to load then.
  if (!given) return;
  // The reply is copied so that its returnType can be changed: a reply whose object is not an
  // episode list is turned into a failure before report passes it on, and the page sees the same
  // outcome as this tab.
  VMDisToUIDelegateEntity r = *given;
  m_loading.setLoading(false);
  hideLoading();
  auto list = std::dynamic_pointer_cast<VmpEntityMediaEpisodes>(r.returnObj);
  if (!list) r.returnType = 1;
  report(&r);
  if (r.returnType != 0) {
    loadDataFailed();
    return;
  }
  // From here the list is known to be non-null, since a null one has set returnType to 1 and
  // returned.
  hideDefaultImage(*m_table);
  loadDataWithType(2);
  loadEpisodesDataSource(list);
  // Play is asked for last, when the data source already holds the episodes that the mark will
  // point into.
  view_controller_episode_model()->startPlay(-1);
}

void VMViewControllerEpisode::loadEpisodesDataSource(const std::shared_ptr<VmpEntityMediaEpisodes>& list) {
  m_templatetype = list->mediaTemplate.value_or("");
  m_tableDataSource->templateType = m_templatetype;
  m_tableDataSource->dataSource = listOf(list->episodes);
  m_tableDataSource->dataSourcePrevues = listOf(list->prevues);
  m_table->set_table_header_view(std::make_shared<pui::View>(pui::Rect{0, 0, 0, 0}));
  // An unset episode id is looked up as "". A negative index means that no episode matches, and
  // the table is reloaded here. Otherwise the model is told the index, and the reload comes from
  // updateTableView when the current-play notification arrives.
  const auto index = view_controller_episode_model()->indexWithEpisodeId(
      view_controller_episode_model()->currentPlayEpisodeId().value_or(""));
  if (index >= 0)
    view_controller_episode_model()->updateCurrentPlayVideoInfo(index, Info::kEpisode);
  else
    m_table->reload_data();
}

void VMViewControllerEpisode::loadMediaAdvance() {
  std::weak_ptr<VMViewControllerEpisode> weak = self<VMViewControllerEpisode>();
  VmpMediaPageNetworkUtility::sharedInstance().requestMediaAdvance(m_mediaId, [weak](const VMDisToUIDelegateEntity& r) {
    if (auto s = weak.lock()) s->onFetchMediaAdvanceCompleted(r);
  });
}

void VMViewControllerEpisode::onFetchMediaAdvanceCompleted(VMDisToUIDelegateEntity r) {
  // This reply comes straight from the request utility and not through the notification center, so
  // removing the observers does not stop it; the flag does.
  if (!m_observing) return;
  auto advance = std::dynamic_pointer_cast<VmpEntityMediaAdvance>(r.returnObj);
  if (!advance) r.returnType = 1;
  // A failure stores null, so the page's hasMediaAdvance and playHighlights do not offer clips
  // from an earlier answer.
  view_controller_episode_model()->setMediaAdvance(r.returnType == 0 ? advance : nullptr);
  if (r.returnType != 0) {
    hideDefaultImage(*m_table);
    return;
  }
  m_tableDataSource->dataSourceAdvancePre = listOf(advance->videos);
  // The test for an existing bottom view keeps a second highlights reply from adding another one.
  if (!m_tableDataSource->dataSourceAdvancePre.empty() && !isAddBottomRefreshView(*m_table)) {
    addBottomRefreshView(m_table, 0);
    showRefreshLabel(*m_table, false);
  }
  m_table->reload_data();
}

// Rows from an earlier load stay on screen: with a profile nothing more is shown, without one a
// prompt tells whether the network is there. The cover appears only when there are no episodes,
// and is not added twice.
void VMViewControllerEpisode::loadDataFailed() {
  m_loading.setLoading(false);
  const bool hasEpisodes = !m_tableDataSource->dataSource.empty();
  if (hasEpisodes && view_controller_episode_model()->mediaProfile()) {
    hideDefaultImage(*m_table);
  } else if (hasEpisodes) {
    hideDefaultImage(*m_table);
    VMMediaPageHooks::shared().showPrompt(VMMediaPageHooks::shared().isNetAvailable() ? 3 : 2, nullptr);
  } else if (!coverViewIsShow(*m_table)) {
    showDefaultViewWithView(*m_table, 0, -185);
  }
  // Play is asked for even after a failure, and -1 leaves the choice of episode to the model.
  view_controller_episode_model()->startPlay(-1);
}

long VMViewControllerEpisode::entryCount() const {
  return static_cast<long>(m_tableDataSource->dataSource.size() + m_tableDataSource->dataSourcePrevues.size());
}

// Turns the model's type and index into a table place. An index outside the loaded episodes or
// clips returns early, so the previous mark stays.
void VMViewControllerEpisode::updateCurrentPlayInfo() {
  const auto& info = view_controller_episode_model()->currentPlayVideoInfo();
  if (!info) return;
  const long episodes = static_cast<long>(m_tableDataSource->dataSource.size());
  const long index = static_cast<long>(info->currentPlayIndex());
  switch (info->type()) {
  case Info::kEpisode:
    if (index >= episodes) return;
    m_currentIndexPath = pui::IndexPath{0, static_cast<int>(index)};
    break;
  case Info::kTrailer:
    // Trailers follow the episodes in the same section: after 12 episodes, trailer 1 becomes row
    // 13. In a grid this is still an item index, not a table row.
    m_currentIndexPath = pui::IndexPath{0, static_cast<int>(episodes + index)};
    break;
  case Info::kHighlight:
    if (index >= static_cast<long>(m_tableDataSource->dataSourceAdvancePre.size())) return;
    m_currentIndexPath = pui::IndexPath{2, static_cast<int>(index)};
    break;
  default:
    return;
  }
  updateTableView();
}

void VMViewControllerEpisode::updateTableView() {
  // The data source must have the new path before the reload, because cell_for_row reads it to
  // mark cells; the scroll comes after, when the rows match the data.
  m_tableDataSource->indexPath = m_currentIndexPath;
  m_table->reload_data();
  scrollSelect();
}

void VMViewControllerEpisode::scrollSelect() {
  if (!m_currentIndexPath || m_currentIndexPath->section != 0) return;
  const long n = entryCount();
  if (n == 0) return;
  // The clamp keeps the target inside the table when the mark lies past the loaded entries.
  const long item = std::min<long>(m_currentIndexPath->row, n - 1);
  // A grid row holds five items, so item 13 is in row 13 / 5 = 2; in a list the item is the row.
  const long row = m_templatetype == "grid" ? item / 5 : item;
  m_table->scroll_to_row({0, static_cast<int>(row)}, pui::TableViewScrollPosition::kNone, true);
}

void VMViewControllerEpisode::tapIndex(long index) {
  const long episodes = static_cast<long>(m_tableDataSource->dataSource.size());
  // With 12 episodes, index 3 changes to that episode and index 13 starts trailer 13 - 12 = 1.
  if (index < episodes)
    view_controller_episode_model()->changePlay(static_cast<std::int64_t>(index));
  else
    view_controller_episode_model()->startPlayMediaPrev(index - episodes);
}

void VMViewControllerEpisode::TapItem(std::int32_t index) {
  // With nothing marked yet, item 0 counts as current, so tapping the first grid button does
  // nothing. did_select_row has no such fallback, and there the first list row does play.
  const auto current = m_currentIndexPath.value_or(pui::IndexPath{0, 0});
  if (current.section == 0 && current.row == index) return;
  tapIndex(index);
}

void VMViewControllerEpisode::did_select_row(pui::TableView&, const pui::IndexPath& ip) {
  if (ip.section == 1) return;
  if (m_currentIndexPath && *m_currentIndexPath == ip) return;
  // Grid buttons report their own taps through TapItem; a tap on the row around them names no
  // item.
  if (m_templatetype == "grid" && ip.section == 0) return;
  if (ip.section == 2)
    view_controller_episode_model()->startPlayMediaAdvance(ip.row);
  else if (ip.section == 0)
    tapIndex(ip.row);
}

double VMViewControllerEpisode::height_for_row(pui::TableView&, const pui::IndexPath& ip) {
  switch (ip.section) {
  case 0:
    if (m_templatetype == "grid") return 55;
    if (m_templatetype == "list") {
      const auto row = static_cast<std::size_t>(ip.row);
      const auto& ds = *m_tableDataSource;
      std::optional<std::string> num;
      // A null episode falls to the next test, where the unsigned subtraction wraps to a huge
      // value and fails the comparison. The number then stays unset and the row gets the lower
      // height.
      if (row < ds.dataSource.size() && ds.dataSource[row])
        num = ds.dataSource[row]->num;
      else if (row - ds.dataSource.size() < ds.dataSourcePrevues.size() && ds.dataSourcePrevues[row - ds.dataSource.size()])
        num = ds.dataSourcePrevues[row - ds.dataSource.size()]->num;
      return isDateNum(num) ? 86 : 65;
    }
    return 0;
  case 1:
    return 56;
  case 2:
    return 62;
  default:
    return 0;
  }
}
