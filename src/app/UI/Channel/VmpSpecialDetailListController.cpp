/*
 * Shows one album as a table: row 0 holds the lead text and the rows after it hold tiles of media.
 * Loading the view places the list, the bar and the refresh footer. Each appearance with no data
 * asks for page 1, and the answer comes back through reloadData_RequestFinish, which merges it
 * into the shared data and reloads the table. The two variants at the end supply the tile cells
 * and a page type, while the common class does the rest.
 */
#include "app/UI/Channel/VmpSpecialDetailListController.h"

#include "app/CommonService/VMMediaAlbumDetailListEntity.h"
#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VMVideoTemplateCells.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/ui/NavigationController.h"

namespace ui = platform::ui;

namespace {

// From system 7.0 on the bar takes the status bar's 20 points as well and
// the list runs under it, starting below it by its top inset.
bool fromSystem7() {
  // The parts must be compared as numbers: as plain text "10.0" would sort before "7.0".
  return VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "7.0") >=
         0;
}

} // namespace

VmpSpecialDetailListController::VmpSpecialDetailListController(std::string albumName, std::string albumId)
    : VMTemplatePageBaseController("", ""), m_albumName(std::move(albumName)), m_albumId(std::move(albumId)) {
  // Reads the member because the parameter has already been moved from.
  set_title(m_albumName);
}

// The bar is created after the list is placed, and from 7.0 on it lies over the list's top.
void VmpSpecialDetailListController::view_did_load() {
  VMTemplatePageBaseController::view_did_load();
  // Named for scripted sessions and dumps, as the other pages are.
  if (view()->identifier().empty()) view()->set_identifier(class_name());
  initFrame();
  createNavigationBar();
  // 64 is the height of the bar that covers the list from 7.0 on. Below that the list starts under
  // the bar and needs no inset.
  addBottomRefreshView(m_tableView, fromSystem7() ? 64 : 0);
}

void VmpSpecialDetailListController::initFrame() {
  view()->set_frame(ui::Rect(0, 0, 1024, 768));
  if (fromSystem7()) {
    m_tableView->set_frame(view()->bounds());
  } else {
    // 704 points high: 768 less the bar's 44 and the status bar's 20.
    m_tableView->set_frame(ui::Rect(0, 44, 1024, 768 - 44 - 20));
  }
}

// Button and title are placed from the bar's lower edge, so one layout serves both heights. With h
// = 64 the button starts at 17 and the title at 18; with h = 44 they start at -3 and -2, slightly
// above the bar's top.
void VmpSpecialDetailListController::createNavigationBar() {
  const double h = fromSystem7() ? 64 : 44;
  m_navigationBar = std::make_shared<ui::View>(ui::Rect(0, 0, 1024, h));
  m_navigationBar->set_background_color(fromSystem7() ? ui::Color::white(0.97) : ui::Color::light_gray().with_alpha(0.5));
  // The back button is its picture alone (an arrow at its left), so the
  // title, which starts over the button's right part, never meets a text.
  auto back = std::make_shared<ui::Button>(ui::Rect(0, h - 47, 80, 47), "", ui::ButtonType::kCustom);
  back->set_background_image(VmpImageNamed("navigationBackView"));
  back->set_identifier("back");
  // The page owns the bar and through it this button, so a strong pointer in the action would keep
  // the page alive for good.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  back->add_action(ui::ControlEvent::kTouchUpInside, [weak](ui::Control&) {
    auto self = std::dynamic_pointer_cast<ui::ViewController>(weak.lock());
    auto nav = self ? self->navigation_controller() : nullptr;
    // The root page of a navigation stack has nothing beneath it to return to, so it is not
    // popped.
    if (nav && nav->view_controllers().size() > 1) nav->pop(true);
  });
  m_navigationBar->add_subview(back);
  m_titleLabel = std::make_shared<ui::Label>(ui::Rect(46, h - 46, 944, 46), m_albumName);
  m_titleLabel->set_background_color(ui::Color::clear());
  m_titleLabel->set_text_alignment(ui::TextAlignment::kLeft);
  m_titleLabel->set_font(ui::Font::system(18));
  // A label takes no touches: a tap on the button's part under it is the button's.
  m_titleLabel->set_user_interaction_enabled(false);
  m_navigationBar->add_subview(m_titleLabel);
  view()->add_subview(m_navigationBar);
}

// Coming back from a media page with rows loaded keeps them. A page left without data, for
// instance by an empty first answer, asks again here.
void VmpSpecialDetailListController::view_will_appear(bool animated) {
  VMTemplatePageBaseController::view_will_appear(animated);
  if (m_dataArray.empty()) showMediaAlbumDetailList();
}

// The waiting view goes up before the request and is taken down here only when requestData returns
// false; otherwise it stays up while the answer is awaited.
void VmpSpecialDetailListController::showMediaAlbumDetailList() {
  showWaiting();
  m_isLoading = requestData(1);
  if (!m_isLoading) hideWaiting();
}

bool VmpSpecialDetailListController::requestData(std::uint64_t page) {
  if (!VMTemplatePageBaseController::requestData(page)) return false;
  // Pages are counted from 1, so 0 matches none of them. A request the base refuses returns
  // earlier and leaves the number alone.
  setRequestingPageNum(0);
  return true;
}

void VmpSpecialDetailListController::addRequestParameters(pf::Dictionary& query, std::uint64_t) const {
  query["id"] = m_albumId;
}

// Takes one page's answer. An answer of another entity type leaves the total and the lead text as
// they were, but still goes through the merge and the success handling.
void VmpSpecialDetailListController::reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) {
  hideDefaultImage(*m_tableView);
  m_tableView->set_scroll_enabled(true);
  // The page number travels with the answer, since requestData has already cleared the requested
  // one. A missing number counts as 0, and a negative one is raised to 0 before the cast, which
  // would otherwise make it huge.
  const auto page = std::uint64_t(std::max<std::int64_t>(0, result.assistantObj.to_int(0)));
  auto entity = std::dynamic_pointer_cast<VMMediaAlbumDetailListEntity>(result.returnObj);
  if (entity && entity->total) m_totalNum = std::uint64_t(std::max<std::int64_t>(0, pf::Value(*entity->total).to_int(0)));
  // Only page 1 sets the lead text, so a later page cannot change the first row while the user
  // scrolls.
  if (page == 1 && entity && entity->brief) m_leadInfo = *entity->brief;
  // The merge has to come before the reload, because the table asks for its row count and cells
  // from the merged data.
  mergePage(page, requestedData(result));
  m_tableView->reload_data();
  handleRequestSuccess(result, false);
}

// The text is measured as a single line. With a line height of 18, a text 600 wide gives 40, and
// one of exactly 954 already gives the full 58.
double VmpSpecialDetailListController::getFirstCellHeight() const {
  if (m_leadInfo.empty()) return 0;
  const ui::Font font("HelveticaNeue", 15);
  return font.width_of(m_leadInfo) >= 954 ? 58 : 58 - font.line_height();
}

void VmpSpecialDetailListController::scroll_view_did_scroll(ui::ScrollView& scrollView) {
  scrollViewDidScroll(scrollView, m_isLoading);
}

// The extra row is the lead text's. It is there even without a text, then with height 0, so tile
// rows start at 1 whatever the album holds.
int VmpSpecialDetailListController::number_of_rows(ui::TableView&, int) { return int(getTableViewRowCount()) + 1; }

double VmpSpecialDetailListController::rowHeight(const ui::IndexPath& path) const {
  return path.row == 0 ? getFirstCellHeight() : getTableCellHeight();
}

std::shared_ptr<ui::TableViewCell> VmpSpecialDetailListController::makeCell(ui::TableView& table,
                                                                          const ui::IndexPath& path) {
  if (path.row == 0) {
    // The cast also gives null when there is no used cell to take, so one check covers both cases.
    auto cell = std::dynamic_pointer_cast<VMMediaSpecialBannerCell>(table.dequeue_reusable_cell("VMMediaSpecialBannerCell"));
    if (!cell) cell = VMChannelTableCellBase::create<VMMediaSpecialBannerCell>("VMMediaSpecialBannerCell");
    cell->refreshWithImgUrl(m_bannerUrl, m_leadInfo);
    return cell;
  }
  auto cell = makeTileCell(table);
  // The common class has no tile cell of its own and returns null; the variants override
  // makeTileCell.
  if (!cell) return nullptr;
  const auto items = getCurCellItemsData(path);
  cell->refreshData(items.size(), items);
  return cell;
}

// Each tile opens with the "mplay" template whatever its own says. A missing id or name is passed
// on as an empty string, and a tile without data does nothing.
void VmpSpecialDetailListController::channelDetailListItemTouched(VMChannelItemBase& item) {
  const auto& e = item.itemData();
  if (!e) return;
  VMChannelHooks::shared().openMediaPage(e->mid.value_or(""), "mplay", passesChannelId() ? m_channelId : "",
                                         e->name.value_or(""), "", "");
}

VMMediaSpecialDetailListController::VMMediaSpecialDetailListController(std::string albumName, std::string albumId)
    : VmpSpecialDetailListController(std::move(albumName), std::move(albumId)) {
  // Set in the body because an inherited member cannot stand in this constructor's initialiser
  // list.
  m_curPageType = 16;
}

// The identifier asked for and the one the new cell is created with must stay the same, or the
// table could not find the cell again for reuse.
std::shared_ptr<VMChannelTableCellBase> VMMediaSpecialDetailListController::makeTileCell(ui::TableView& table) {
  return reuseCell<VMMediaSpecialDetailListCell>(table, "VMMediaSpecialDetailListCell", [] {
    return VMChannelTableCellBase::create<VMMediaSpecialDetailListCell>("VMMediaSpecialDetailListCell");
  });
}

VmpStillSpecialDetailListController::VmpStillSpecialDetailListController(std::string albumName, std::string albumId)
    : VmpSpecialDetailListController(std::move(albumName), std::move(albumId)) {
  m_curPageType = 17;
}

// This cell goes with the row height of 201 that the class declares; a change to one needs a look
// at the other.
std::shared_ptr<VMChannelTableCellBase> VmpStillSpecialDetailListController::makeTileCell(ui::TableView& table) {
  return reuseCell<VmpTemplateStillCell>(table, "VmpTemplateStillCell", [] {
    return VMChannelTableCellBase::create<VmpTemplateStillCell>("VmpTemplateStillCell");
  });
}
