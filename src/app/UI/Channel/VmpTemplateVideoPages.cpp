/*
 * Runs the short-video pages from first request to touched tile. When a view loads, a page
 * attaches its refresh views, scrolls to its resting offset and asks for page 1; the table then
 * pulls rows through makeCell, which cuts a slice of the loaded entries for each row. Single-list
 * pages slice one flat list, while sectioned pages treat each entry of m_dataArray as a block with
 * its own tiles and merge replies themselves in reloadData_RequestFinish. Row counts, slices,
 * heights and cells of a section all depend on its image type, so they must change together. A
 * touch ends in a navigation call on the channel's delegate.
 */
#include "app/UI/Channel/VmpTemplateVideoPages.h"

#include "app/CommonService/VmpChannelBlockEntity.h"
#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VMChannelPageHelpers.h"
#include "app/UI/Channel/VMVideoTemplateCells.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace ui = platform::ui;
using vmchannel::field;
using vmchannel::sectionHeader;

namespace {

// The version test is indirect: a table top distance of 0 is read as a system before 7.0. If that
// distance became 0 on a newer system, navigationBarH and videoRefreshDistance would both fall
// back to the older figures.
bool belowSystem7() { return VMTemplatePageBaseController::tableViewTopDistance() == 0; }

// The navigation bar's height: 64 points (the status bar's 20 included) from
// system 7.0 on, 44 before.
double navigationBarH() { return belowSystem7() ? 44 : 64; }

// Where the pull-down header and the pull-up footer rest: before 7.0 the
// navigation bar's height; from 7.0 on also below the page's own bar (one
// point less on the recommend page, whose first section starts with a strip).
double videoRefreshDistance(double pageBar = VMTemplatePageBaseController::kBarHeight) {
  // Before 7.0 the argument has no effect and the result is 44 for every page. From 7.0 on it is
  // added: a page bar of 40, for instance, would give 64 + 40 = 104.
  return belowSystem7() ? navigationBarH() : navigationBarH() + pageBar;
}

// Shared last step of a touch for the single-list and the sectioned pages: the caller picks the
// template word, and this hands it to the delegate with the tile's fields.
void askPage(const std::shared_ptr<VMChannelDetailControllerProtocol>& d, const std::string& templ,
             const std::shared_ptr<VmpMediaItemEntity>& e) {
  // Without a delegate or an entity the touch ends here with no navigation and no message.
  if (!d || !e) return;
  d->navigationToPageWithTemplate(
      templ, field(e, &VmpMediaItemEntity::name), field(e, &VmpMediaItemEntity::mid),
      field(e, &VmpMediaItemEntity::releaseDate), field(e, &VmpMediaItemEntity::vv),
      field(e, &VmpMediaItemEntity::url));
}

} // namespace

// --- the whole channel, filtered ---------------------------------------------

VMTemplateVideoController::VMTemplateVideoController(std::string channel, std::string channelId)
    : VmpTemplateFiltePageBaseController(std::move(channel), std::move(channelId)) {
  // The page type and the request key are separate numbers: this page is type 10 but asks with key
  // 24.
  m_curPageType = 10;
}

void VMTemplateVideoController::addRefreash() {
  addTopRefreshView(m_tableView, videoRefreshDistance());
  addBottomRefreshView(m_tableView, videoRefreshDistance());
}

// Asks for page 1 without a waiting view and without looking for a request under way;
// requestDataWithLoadingIndicator does both.
void VMTemplateVideoController::showVideoList() { m_isLoading = requestData(1); }

void VMTemplateVideoController::requestDataWithLoadingIndicator() {
  // A non-zero page number means a request is still running. Leaving before showWaiting keeps a
  // repeated call from starting a second request for page 1.
  if (m_requestingPageNum != 0) return;
  showWaiting();
  m_isLoading = requestData(1);
}

std::shared_ptr<ui::TableViewCell> VMTemplateVideoController::makeCell(ui::TableView& table,
                                                                       const ui::IndexPath& path) {
  auto cell = reuseCell<VMTemplateVideoCell>(table, "VMTemplateVideoCell", [] {
    return VMChannelTableCellBase::create<VMTemplateVideoCell>("VMTemplateVideoCell");
  });
  // The cell may come from the reuse queue with another row's tiles, so it is filled on every call
  // and not in the creation lambda.
  const auto items = getCurCellItemsData(path);
  cell->refreshData(items.size(), items);
  return cell;
}

void VMTemplateVideoController::channelDetailListItemTouched(VMChannelItemBase& item) {
  const auto& e = item.itemData();
  // The media page is asked for with the fixed word "vplay", whatever template the tile carries.
  // The filter state is reset afterwards, even if there was nothing to open.
  vmchannel::askMediaPage(channelDetailControllerDelegate(), "vplay", e);
  changeToNoFilteState();
}

// --- one-list pages ----------------------------------------------------------

void VmpTemplateVideoSingleSectionController::view_did_load() {
  VMTemplatePageBaseController::view_did_load();
  // Virtual call: the top page attaches a header only, the others a header and a footer. It comes
  // before the offset is set, because the offset is computed from the inset as it stands at that
  // moment; with a top inset of 50, the table would rest at y = -50.
  addRefreshView();
  // At rest the first row lies below the channel's bar (the top inset).
  m_tableView->set_content_offset(ui::Point{0, -m_tableView->content_inset().top});
  showSubChannelList();
}

void VmpTemplateVideoSingleSectionController::addRefreshView() {
  addTopRefreshView(m_tableView, videoRefreshDistance());
  addBottomRefreshView(m_tableView, videoRefreshDistance());
}

// Used for the first load and for retry, so both show the waiting view and start at page 1.
void VmpTemplateVideoSingleSectionController::showSubChannelList() {
  showWaiting();
  m_isLoading = requestData(1);
  // A false result is taken to mean that no request is under way. No reply would then come to
  // remove the waiting view, so it is removed here.
  if (!m_isLoading) hideWaiting();
}

void VmpTemplateVideoSingleSectionController::addRequestParameters(pf::Dictionary& query,
                                                                   std::uint64_t) const {
  // Page type 15 is the sub-channel page, whose id goes out as "id"; the topic page (13) and the
  // top page (12) send theirs as "channel". The constructor must therefore have set the type
  // before the first request.
  query[m_curPageType == 15 ? "id" : "channel"] = m_channelId;
}

void VmpTemplateVideoSingleSectionController::reloadData_ExtraOperation() {
  showRefreshLabel(*m_tableView, true);
}

void VmpTemplateVideoSingleSectionController::retryButtonDown() {
  // Checked before showSubChannelList, so that without a network the user gets the tip and no
  // waiting view appears.
  if (!VMChannelHooks::shared().isNetAvailable()) {
    showNoNetTip();
    return;
  }
  showSubChannelList();
}

void VmpTemplateVideoSingleSectionController::channelDetailListItemTouched(
    VMChannelItemBase& item) {
  const auto& e = item.itemData();
  // A page may force one word for all its tiles. The topic page returns "vtopic", so its tiles
  // open as topics whatever they carry; the sub-channel and top pages return an empty word, and
  // the tile's own itemTemplate is used.
  const std::string own = touchTemplate();
  askPage(channelDetailControllerDelegate(),
          own.empty() ? field(e, &VmpMediaItemEntity::itemTemplate) : own, e);
}

VmpTemplateVideoTopicController::VmpTemplateVideoTopicController(std::string channel,
                                                                 std::string channelId)
    : VmpTemplateVideoSingleSectionController(std::move(channel), std::move(channelId)) {
  m_curPageType = 13;
}

std::shared_ptr<ui::TableViewCell>
VmpTemplateVideoTopicController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  auto cell =
      reuseCell<VMTemplateMediaPageSpecialCell>(table, "VMTemplateMediaPageSpecialCell", [] {
        return VMChannelTableCellBase::create<VMTemplateMediaPageSpecialCell>(
            "VMTemplateMediaPageSpecialCell");
      });
  const auto items = getCurCellItemsData(path);
  cell->refreshData(items.size(), items);
  return cell;
}

VmpTemplateVideoSubChannelController::VmpTemplateVideoSubChannelController(std::string channel,
                                                                           std::string channelId)
    : VmpTemplateVideoSingleSectionController(std::move(channel), std::move(channelId)) {
  // This value also makes addRequestParameters send the id as "id", so changing it changes the
  // request too.
  m_curPageType = 15;
}

std::shared_ptr<ui::TableViewCell>
VmpTemplateVideoSubChannelController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  auto cell = reuseCell<VMTemplateVideoCell>(table, "VMTemplateVideoCell", [] {
    return VMChannelTableCellBase::create<VMTemplateVideoCell>("VMTemplateVideoCell");
  });
  const auto items = getCurCellItemsData(path);
  cell->refreshData(items.size(), items);
  return cell;
}

VmpTemplateVideoTopController::VmpTemplateVideoTopController(std::string channel,
                                                             std::string channelId)
    : VmpTemplateVideoSingleSectionController(std::move(channel), std::move(channelId)) {
  m_curPageType = 12;
}

// Attaches the pull-down header only, so this list offers no pull-up for a further page.
void VmpTemplateVideoTopController::addRefreshView() {
  addTopRefreshView(m_tableView, videoRefreshDistance());
}

std::shared_ptr<ui::TableViewCell>
VmpTemplateVideoTopController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  // The same cell class serves the sectioned pages, which create it with 2 instead of 1 under the
  // same reuse name. Keep to one value per table, or a reused cell could be of the other kind.
  auto cell = reuseCell<VmpTemplateVideoCellEx>(table, "VmpTemplateVideoCellEx", [] {
    return VMChannelTableCellBase::create<VmpTemplateVideoCellEx>("VmpTemplateVideoCellEx", 1);
  });
  const auto items = getCurCellItemsData(path);
  // This cell also takes the row number, so the row has to be passed again each time a cell is
  // reused.
  cell->refreshData(items.size(), items, path.row);
  return cell;
}

// --- titled sections ---------------------------------------------------------

VmpTemplateVideoMutiSectionController::VmpTemplateVideoMutiSectionController(std::string channel,
                                                                             std::string channelId)
    : VMTemplatePageBaseController(std::move(channel), std::move(channelId)) {
  // The table must exist before view_did_load, which reads its inset and attaches the refresh
  // views to it. The grouped style gives each block its own section.
  m_tableView =
      std::make_shared<ui::TableView>(ui::Rect(0, 0, 1024, 713), ui::TableViewStyle::kGrouped);
  m_tableView->set_separator_style(ui::TableViewSeparatorStyle::kNone);
  m_tableView->set_background_color(ui::Color::white());
  m_tableView->set_bounces(true);
  m_tableView->set_shows_vertical_scroll_indicator(false);
  // A grouped table otherwise keeps a gap under each section; with 0 the next header follows the
  // last row directly.
  m_tableView->set_section_footer_height(0);
}

void VmpTemplateVideoMutiSectionController::view_did_load() {
  VMTemplatePageBaseController::view_did_load();
  addRefreshView();
  // At rest the first row lies below the channel's bar (the top inset).
  m_tableView->set_content_offset(ui::Point{0, -m_tableView->content_inset().top});
  showSubChannelList();
}

void VmpTemplateVideoMutiSectionController::addRefreshView() {
  addTopRefreshView(m_tableView, videoRefreshDistance());
  addBottomRefreshView(m_tableView, videoRefreshDistance());
}

void VmpTemplateVideoMutiSectionController::showSubChannelList() {
  showWaiting();
  m_isLoading = requestData(1);
  if (!m_isLoading) hideWaiting();
}

void VmpTemplateVideoMutiSectionController::addRequestParameters(pf::Dictionary& query,
                                                                 std::uint64_t) const {
  // The page number is not used here; only the channel and the device id are added.
  query["channel"] = m_channelId;
  query["fudid"] = VMChannelHooks::shared().udid();
}

VMTemplatePageBaseController::Entries
VmpTemplateVideoMutiSectionController::requestedData(const VMDisToUIDelegateEntity& result) const {
  Entries out;
  // A null result, an object of another type or an entity without blocks all give an empty list,
  // which the caller handles like an empty page. Only the list is copied, so the reply itself is
  // left as it was.
  if (auto e = std::dynamic_pointer_cast<VmpChannelBlockEntity>(result.returnObj); e && e->blocks) {
    out.assign(e->blocks->begin(), e->blocks->end());
  }
  return out;
}

void VmpTemplateVideoMutiSectionController::reloadData_RequestFinish(
    const VMDisToUIDelegateEntity& result) {
  // The default image may lie on the table or on the page's view, so it is taken off both before
  // new content shows.
  hideDefaultImage(*m_tableView);
  hideDefaultImage(*view());
  m_tableView->set_scroll_enabled(true);
  // The reply carries its page number in assistantObj; a missing number counts as 0 and a negative
  // one is raised to 0, so the cast to unsigned cannot wrap to a huge page.
  const auto page = std::uint64_t(std::max<std::int64_t>(0, result.assistantObj.to_int(0)));
  auto entity = std::dynamic_pointer_cast<VmpChannelBlockEntity>(result.returnObj);
  const std::int64_t total = entity && entity->total ? pf::Value(*entity->total).to_int(0) : 0;
  // Only a positive total is stored, so a later page that leaves it out does not wipe the one
  // already known.
  if (total > 0) m_totalNum = std::uint64_t(total);
  Entries blocks = requestedData(result);
  // For page 0 or 1 an empty merge runs first, ahead of the size check below, which looks at
  // m_dataArray as this merge leaves it.
  if (page <= 1) mergePage(page, {});
  // Only a reply that states a total can be judged full. With a total of 10 and 10 blocks held,
  // the new blocks are dropped; with 8 held they are merged. A reply without a total is merged
  // whatever the size.
  const bool full =
      entity && entity->total && (m_totalNum == 0 || m_dataArray.size() >= m_totalNum);
  if (!blocks.empty() && !full) mergePage(page, blocks);
  // An empty page does not move the counter. If page 3 comes back empty while the counter is 2,
  // the next request asks for page 3 again. The maximum keeps a late reply for an earlier page
  // from setting it back.
  if (!blocks.empty()) m_curPageNum = std::max(m_curPageNum, page);
  m_tableView->reload_data();
  handleRequestSuccess(result, false);
}

void VmpTemplateVideoMutiSectionController::reloadData_ExtraOperation() {
  showRefreshLabel(*m_tableView, true);
}

void VmpTemplateVideoMutiSectionController::retryButtonDown() {
  if (!VMChannelHooks::shared().isNetAvailable()) {
    showNoNetTip();
    return;
  }
  // Unlike the single-list pages, this one calls restartRequests before it loads page 1 again.
  restartRequests();
  showSubChannelList();
}

bool VmpTemplateVideoMutiSectionController::shouldReloadMore(ui::ScrollView&) {
  if (m_totalNum == 0) return !m_dataArray.empty();
  // Both numbers count blocks, not tiles: 3 sections of 8 tiles are 3 entries, and with a total of
  // 5 there is more to load.
  return m_dataArray.size() < m_totalNum;
}

void VmpTemplateVideoMutiSectionController::requestNextPageData() {
  // Repeats the size test because this can be reached without shouldReloadMore; without a network
  // it ends silently and the counter stays, so a later pull asks for the same page.
  if (m_dataArray.size() >= m_totalNum || !VMChannelHooks::shared().isNetAvailable()) return;
  requestData(m_curPageNum + 1);
}

std::size_t VmpTemplateVideoMutiSectionController::blockSize(int section) const {
  // An index outside the list gives 0, as does an entry that is no block or has no contents, so
  // callers need no checks of their own.
  if (section < 0 || std::size_t(section) >= m_dataArray.size()) return 0;
  auto block =
      std::dynamic_pointer_cast<VmpChannelBlockListEntity>(m_dataArray[std::size_t(section)]);
  return block && block->contents ? block->contents->size() : 0;
}

std::int32_t VmpTemplateVideoMutiSectionController::getSectionImageType(int section) const {
  // An unknown section counts as type 2, the same as a block without a template word; row height,
  // row count and cell then all follow the four-tile form.
  if (section < 0 || std::size_t(section) >= m_dataArray.size()) return 2;
  auto block =
      std::dynamic_pointer_cast<VmpChannelBlockListEntity>(m_dataArray[std::size_t(section)]);
  return block && block->sectionTemplate.value_or("") == "poster" ? 1 : 2;
}

VMTemplatePageBaseController::Items VmpTemplateVideoMutiSectionController::getCellItemsData(
    const ui::IndexPath& path, std::int32_t layoutType, std::int32_t imageType) const {
  if (path.section < 0 || std::size_t(path.section) >= m_dataArray.size()) return {};
  auto block =
      std::dynamic_pointer_cast<VmpChannelBlockListEntity>(m_dataArray[std::size_t(path.section)]);
  if (!block || !block->contents) return {};
  // Posters go six to a row, the others four. Row 1 of a four-tile section starts at 4 and takes
  // tiles 4 to 7; row 1 of a poster section takes 6 to 11.
  std::size_t k = imageType == 1 ? 6 : 4;
  std::size_t start = std::size_t(std::max(0, path.row)) * k;
  // The first section of the recommend page is one row of five tiles, whatever its image type, so
  // start and k are both replaced.
  if (layoutType == 11 && path.section == 0) {
    start = 0;
    k = 5;
  }
  Items out;
  // Stops at the end of the block as well as after k tiles: a block of 3 gives a row of 3, and a
  // row past the end gives an empty list.
  for (std::size_t i = start; i < block->contents->size() && i < start + k; ++i)
    out.push_back((*block->contents)[i]);
  return out;
}

std::shared_ptr<ui::View>
VmpTemplateVideoMutiSectionController::tableSectionHeader(int section) const {
  // An index out of range or an entry of another type still gets a header, with an empty title, so
  // the table is never handed a null view here.
  std::string name;
  if (section >= 0 && std::size_t(section) < m_dataArray.size()) {
    if (auto block = std::dynamic_pointer_cast<VmpChannelBlockListEntity>(
            m_dataArray[std::size_t(section)])) {
      name = block->sectionName.value_or("");
    }
  }
  return sectionHeader(name);
}

int VmpTemplateVideoMutiSectionController::number_of_sections(ui::TableView&) {
  return int(m_dataArray.size());
}

int VmpTemplateVideoMutiSectionController::albumRows(int section) const {
  const std::size_t c = blockSize(section);
  // Integer division drops a last row that is not full: 10 videos give 2 rows and the last 2 are
  // not shown, and 13 posters also give 2. The divisors must equal the tiles per row in
  // getCellItemsData.
  const std::size_t rows = getSectionImageType(section) == 1 ? c / 6 : c / 4;
  // A block of 3 would round down to no row at all, so it gets one short row. An empty block keeps
  // 0 rows and shows only its header.
  return rows == 0 && c != 0 ? 1 : int(rows);
}

int VmpTemplateVideoMutiSectionController::number_of_rows(ui::TableView&, int section) {
  return albumRows(section);
}
double VmpTemplateVideoMutiSectionController::height_for_header(ui::TableView&, int) { return 34; }
std::shared_ptr<ui::View> VmpTemplateVideoMutiSectionController::view_for_header(ui::TableView&,
                                                                                 int section) {
  return tableSectionHeader(section);
}

double VmpTemplateVideoMutiSectionController::rowHeight(const ui::IndexPath& path) const {
  return getSectionImageType(path.section) == 1 ? 276 : 205;
}

std::shared_ptr<ui::TableViewCell>
VmpTemplateVideoMutiSectionController::albumCell(ui::TableView& table, const ui::IndexPath& path,
                                                 std::int32_t layout) {
  // Read once and used for both the slice and the cell class, so a poster cell gets up to six
  // tiles and a video cell up to four.
  const std::int32_t imageType = getSectionImageType(path.section);
  const auto items = getCellItemsData(path, layout, imageType);
  if (imageType == 1) {
    auto cell = reuseCell<VmpTemplatePosterCell>(table, "VmpTemplatePosterCell", [] {
      // The background is cleared inside the lambda, so it is done once when a cell is created and
      // not again on reuse.
      return clearBackgroundBelow7(
          VMChannelTableCellBase::create<VmpTemplatePosterCell>("VmpTemplatePosterCell"));
    });
    cell->refreshData(items.size(), items);
    return cell;
  }
  auto cell = reuseCell<VmpTemplateVideoCellEx>(table, "VmpTemplateVideoCellEx", [] {
    return clearBackgroundBelow7(
        VMChannelTableCellBase::create<VmpTemplateVideoCellEx>("VmpTemplateVideoCellEx", 2));
  });
  cell->refreshData(items.size(), items, path.row);
  return cell;
}

std::shared_ptr<ui::TableViewCell>
VmpTemplateVideoMutiSectionController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  // The layout matters only when it is 11 and the section is 0; with 14 each section, the first
  // included, is cut by its image type.
  return albumCell(table, path, 14);
}

void VmpTemplateVideoMutiSectionController::channelDetailListItemTouched(VMChannelItemBase& item) {
  const auto& e = item.itemData();
  askPage(channelDetailControllerDelegate(), field(e, &VmpMediaItemEntity::itemTemplate), e);
}

VmpTemplateVideoRecommendController::VmpTemplateVideoRecommendController(std::string channel,
                                                                         std::string channelId)
    : VmpTemplateVideoMutiSectionController(std::move(channel), std::move(channelId)) {
  m_curPageType = 11;
}

void VmpTemplateVideoRecommendController::addRefreshView() {
  // No footer is attached here, so this page has the pull-down only.
  addTopRefreshView(m_tableView,
                    videoRefreshDistance(VMTemplatePageBaseController::kBarHeight - 1));
}

int VmpTemplateVideoRecommendController::number_of_rows(ui::TableView&, int section) {
  // The first block has exactly one row, even if it is empty, in place of the count albumRows
  // would give.
  return section == 0 ? 1 : albumRows(section);
}

double VmpTemplateVideoRecommendController::height_for_header(ui::TableView&, int section) {
  return section == 0 ? 1 : 34;
}

std::shared_ptr<ui::View> VmpTemplateVideoRecommendController::view_for_header(ui::TableView&,
                                                                               int section) {
  if (section != 0) return tableSectionHeader(section);
  // The strip is as high as height_for_header says for section 0; change the two together.
  auto strip = std::make_shared<ui::View>(ui::Rect(0, 0, 1024, 1));
  strip->set_background_color(ui::Color::white());
  return strip;
}

double VmpTemplateVideoRecommendController::rowHeight(const ui::IndexPath& path) const {
  return path.section == 0 ? 389 : VmpTemplateVideoMutiSectionController::rowHeight(path);
}

std::shared_ptr<ui::TableViewCell>
VmpTemplateVideoRecommendController::makeCell(ui::TableView& table, const ui::IndexPath& path) {
  // Layout 11 has no effect in this branch, since the section is not 0; these sections are cut by
  // image type as on the album page.
  if (path.section != 0) return albumCell(table, path, 11);
  auto cell = reuseCell<VmpTemplateVideoRecommendCell>(table, "VmpTemplateVideoRecommendCell", [] {
    return clearBackgroundBelow7(VMChannelTableCellBase::create<VmpTemplateVideoRecommendCell>(
        "VmpTemplateVideoRecommendCell"));
  });
  // The image type 2 has no influence here, because layout 11 in section 0 sets the slice itself.
  // A first block of 8 tiles shows tiles 0 to 4, and the other 3 do not appear.
  const auto items = getCellItemsData(path, 11, 2);
  cell->refreshData(items.size(), items);
  return cell;
}

VmpTemplateVideoAlbumController::VmpTemplateVideoAlbumController(std::string channel,
                                                                 std::string channelId)
    : VmpTemplateVideoMutiSectionController(std::move(channel), std::move(channelId)) {
  // Sections, rows and cells are all inherited; this page differs from its parent in its type and
  // its request key.
  m_curPageType = 14;
}
