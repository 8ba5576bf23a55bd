/*
 * Fetches the song list in one request and shows it five songs to a row. A request goes out from
 * showMusicList, a pull-down or the retry button, and the reply replaces the whole of m_dataArray
 * before the table reloads. Rows, the id search and the list for the player all read that array.
 */
#include "app/UI/Channel/VMTemplateMusicController.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VMVideoTemplateCells.h"

namespace ui = platform::ui;

VMTemplateMusicController::VMTemplateMusicController(std::string channel, std::string channelId)
    : VMTemplatePageBaseController(std::move(channel), std::move(channelId)) {
  m_curPageType = 10;
}

void VMTemplateMusicController::view_did_load() {
  VMTemplatePageBaseController::view_did_load();
  // Runs after the base's view_did_load because it uses m_tableView.
  addTopRefreshView(m_tableView, tableViewTopDistance());
}

void VMTemplateMusicController::showMusicList() { m_isLoading = requestMusicList(); }

bool VMTemplateMusicController::requestMusicList() {
  // The address is read anew at each call, so a later try can succeed after one that found none.
  // The result tells callers whether a reply is to be expected.
  const std::string url = VMChannelHooks::shared().musicListUrl();
  if (url.empty()) return false;
  pf::Dictionary other;
  other["absoluteUrl"] = url;
  sendRequest(96, {}, std::move(other));
  return true;
}

void VMTemplateMusicController::reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) {
  hideDefaultImage(*m_tableView);
  m_tableView->set_scroll_enabled(true);
  // A missing or negative page number becomes 0; the clamp comes before the unsigned cast, which
  // would turn -1 into a huge value.
  m_curPageNum = std::uint64_t(std::max<std::int64_t>(0, result.assistantObj.to_int(0)));
  // Cleared before the type check, so a reply without a music list leaves an empty table.
  m_dataArray.clear();
  if (auto e = std::dynamic_pointer_cast<VmpMusicListEntity>(result.returnObj)) {
    if (e->num) m_totalNum = std::uint64_t(std::max<std::int64_t>(0, pf::Value(*e->num).to_int(0)));
    if (e->list) m_dataArray.assign(e->list->begin(), e->list->end());
  }
  m_tableView->reload_data();
}

void VMTemplateMusicController::reloadTableViewDataSourcePullDown(ui::ScrollView& table) {
  if (m_isLoading) return;
  m_isLoading = requestMusicList();
  // Nothing was sent, so no reply will end the pull; it is ended here.
  if (!m_isLoading) doneLoadingTableViewData(table);
}

void VMTemplateMusicController::retryButtonDown() {
  showWaiting();
  if (!requestMusicList()) hideWaiting();
}

void VMTemplateMusicController::scroll_view_did_scroll(ui::ScrollView& scrollView) {
  scrollViewDidScroll(scrollView, m_isLoading);
}

std::vector<std::shared_ptr<VmpMusicItemEntity>> VMTemplateMusicController::getMusicList() const {
  std::vector<std::shared_ptr<VmpMusicItemEntity>> out;
  for (const auto& e : m_dataArray) {
    if (auto song = std::dynamic_pointer_cast<VmpMusicItemEntity>(e)) out.push_back(song);
  }
  return out;
}

std::int32_t VMTemplateMusicController::findMid(const std::string& videoid) const {
  for (std::size_t i = 0; i < m_dataArray.size(); ++i) {
    auto song = std::dynamic_pointer_cast<VmpMusicItemEntity>(m_dataArray[i]);
    // Songs without an id are passed over, so they match no search, not even one for an empty id.
    if (song && song->videoid && *song->videoid == videoid) return std::int32_t(i);
  }
  return -1;
}

std::shared_ptr<ui::TableViewCell> VMTemplateMusicController::makeCell(ui::TableView& table,
                                                                       const ui::IndexPath& path) {
  auto cell = reuseCell<VMTemplateMusicCell>(table, "VMTemplateMusicCell", [] {
    return VMChannelTableCellBase::create<VMTemplateMusicCell>("VMTemplateMusicCell");
  });
  std::vector<std::shared_ptr<VmpMusicItemEntity>> songs;
  // Row 2 starts at 10; with 12 songs it gets entries 10 and 11 only.
  const std::size_t start = 5 * std::size_t(std::max(0, path.row));
  for (std::size_t i = start; i < m_dataArray.size() && i < start + 5; ++i) {
    // An entry of another type goes in as null, which keeps the songs after it in their places.
    songs.push_back(std::dynamic_pointer_cast<VmpMusicItemEntity>(m_dataArray[i]));
  }
  cell->refreshMusic(songs);
  return cell;
}

void VMTemplateMusicController::channelDetailListItemTouched(VMChannelItemBase& item) {
  auto tile = dynamic_cast<VMTemplateMusicItem*>(&item);
  // Ignores tiles of other kinds and music tiles that hold no song.
  if (!tile || !tile->musicItemData()) return;
  VMChannelHooks::shared().openMusicPlayer(getMusicList(),
                                           findMid(tile->musicItemData()->videoid.value_or("")));
}
