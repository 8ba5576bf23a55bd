/*
 * Builds the settings list and carries out what its rows do. One function turns a (section, row)
 * position into a VMSettingRow, and the row count, the cell contents and the tap handling all go
 * through it, so they agree as long as review mode and login state do not change between the
 * calls. A cell is wiped and refilled by each loadCell, because the table reuses cells for
 * different rows. Changes to a switch come back through switchAction, which asks before it allows
 * the mobile network. Logging out changes which rows exist, so it ends in a reload.
 */
#include "app/UI/PersonCenter/VMSettingViewController.h"

#include "app/Download/VmpTaskUtility.h"
#include "app/UI/PersonCenter/VMAboutViewController.h"
#include "app/UI/PersonCenter/VMDownloadNumViewController.h"
#include "app/UI/PersonCenter/VMFeedbackViewController.h"
#include "app/UI/PersonCenter/VMSwitchControl.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterRootViewController.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpAppContext.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "app/Utility/VmpImageCacheManager.h"
#include "app/Utility/VmpMarkVelmorinReminder.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

bool audit() { return VmpAppAuditService::sharedInstance()->auditIsOpened(); }

// A missing login record counts as logged out; the pointer is tested before the flag is read.
bool loggedIn() {
  const auto login = VMLoginUtility::getLoginInfo();
  return login && login->isloginState;
}

// The title is also part of the cell's identifier in loadCell, so changing a text here changes
// that identifier too. With no default label, a compiler can warn about a new row that has no
// title.
const char* titleOf(VMSettingRow row) {
  switch (row) {
  case VMSettingRow::kInWWANDownLoad:
    return "允许移动网络下载";
  case VMSettingRow::kDownloadInBack:
    return "允许后台下载";
  case VMSettingRow::kMaxDownloadNum:
    return "同时下载任务数";
  case VMSettingRow::kClearImageCaches:
    return "清除图片缓存";
  case VMSettingRow::kFeedBack:
    return "问题反馈";
  case VMSettingRow::kRate:
    return "为Velmorin视频打分";
  case VMSettingRow::kAbout:
    return "关于";
  case VMSettingRow::kQuitLogin:
    return "退出登录";
  case VMSettingRow::kNone:
    break;
  }
  return "";
}

// Null while the view is in no window, so callers have to check the result.
std::shared_ptr<pui::ViewController> presenter(const pui::View& view) {
  auto window = view.window();
  return window ? window->root_view_controller() : nullptr;
}

} // namespace

// Rows of a section must run from 0 without gaps, since VMSettingRowCount stops at the first
// kNone. In review mode table section 0 is looked up as 1 and gives kClearImageCaches, while table
// section 3 becomes 4 and falls to the default, leaving it empty.
VMSettingRow VMSettingRowAt(int section, int row, bool isAudit, bool isLoggedIn) {
  using R = VMSettingRow;
  if (isAudit) section += 1; // review mode drops the first section's three rows
  switch (section) {
  case 0: {
    constexpr R rows[] = {R::kInWWANDownLoad, R::kDownloadInBack, R::kMaxDownloadNum};
    return row >= 0 && row < 3 ? rows[row] : R::kNone;
  }
  case 1:
    return row == 0 ? R::kClearImageCaches : R::kNone;
  case 2: {
    constexpr R rows[] = {R::kFeedBack, R::kRate, R::kAbout};
    return row >= 0 && row < 3 ? rows[row] : R::kNone;
  }
  case 3:
    // While logged out this section stays in the table but has no rows.
    return row == 0 && isLoggedIn ? R::kQuitLogin : R::kNone;
  default:
    return R::kNone;
  }
}

// Counts by asking for row 0, 1, 2 and so on until kNone comes back: for the feedback section rows
// 0 to 2 exist and row 3 does not, so the result is 3. Every section must answer kNone at some
// row, or the loop would not end.
int VMSettingRowCount(int section, bool isAudit, bool isLoggedIn) {
  int n = 0;
  while (VMSettingRowAt(section, n, isAudit, isLoggedIn) != VMSettingRow::kNone)
    ++n;
  return n;
}

// --- cell

VMSettingTableCell::VMSettingTableCell()
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, kIdentifier) {
  // Clear, so that the page's grey shows beside the shape and outside the round corners that
  // draw_rect leaves.
  set_background_color(pui::Color::clear());
  set_exclusive_touch(true);
}

void VMSettingTableCell::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& rect) {
  // In place of the cell's own highlight: the grouped shape, light grey
  // while selected (rows without a selection look stay white).
  const bool pressed =
      (selected() || highlighted()) && selection_style() != pui::TableViewCellSelectionStyle::kNone;
  const pui::Color fill = pressed ? pui::Color::white(0.898) : pui::Color::white();
  const pui::Rect b = bounds();
  // In a row 732 wide the shape runs from x 5 to 727, the same span as the bottom line made in
  // build().
  const pui::Rect shape{b.origin.x + 5, b.origin.y, b.size.width - 10, b.size.height};
  const double half = shape.size.height / 2;
  (void)rect;
  switch (m_position) {
  case GroupPosition::kOnly:
    ctx.fill_rounded_rect(shape, 5, fill);
    break;
  // Rounds all four corners, then covers the lower half with a plain rectangle to square the
  // bottom two. At height 58 that rectangle starts at 29 and is 29 high.
  case GroupPosition::kFirst:
    ctx.fill_rounded_rect(shape, 5, fill);
    ctx.fill_rect({shape.origin.x, shape.origin.y + half, shape.size.width, half}, fill);
    break;
  // The reverse of the first row: the upper half is squared so that it joins the row above without
  // a notch.
  case GroupPosition::kLast:
    ctx.fill_rounded_rect(shape, 5, fill);
    ctx.fill_rect({shape.origin.x, shape.origin.y, shape.size.width, half}, fill);
    break;
  case GroupPosition::kMiddle:
    ctx.fill_rect(shape, fill);
    break;
  }
}

// Cells have to be made here and not by the constructor alone: loadCell uses the subviews that
// build() creates, and shared_from_this() needs a cell already owned by a shared_ptr.
std::shared_ptr<VMSettingTableCell> VMSettingTableCell::make() {
  auto cell = std::make_shared<VMSettingTableCell>();
  cell->build();
  return cell;
}

// Creates once every subview that some row may need; loadCell then only shows, hides and fills
// them. The frames assume a row 58 points high.
void VMSettingTableCell::build() {
  m_titleLabel = vmuc::label({20, 0, 400, 58}, "", pui::Font::system(18), pui::Color::white(0.2));
  content_view()->add_subview(m_titleLabel);
  m_numLabel = vmuc::label({420, 0, 250, 58}, "", pui::Font::system(17), pui::Color::gray(),
                           pui::TextAlignment::kRight);
  m_numLabel->set_identifier("numLabel");
  content_view()->add_subview(m_numLabel);
  m_switch = std::make_shared<VMSwitchControl>(pui::Rect{640, 14, 51, 31});
  // The cell owns the switch, so the handler takes a plain this; a shared_ptr to the cell would
  // form a cycle and keep both alive.
  m_switch->add_action(pui::ControlEvent::kValueChanged, [this](pui::Control&) { switchAction(); });
  content_view()->add_subview(m_switch);
  // The disclosure arrow, at the row's right end and vertically centred.
  m_arrow = std::make_shared<pui::ImageView>(VmpImageNamed("NewArrow.png"));
  const auto arrow = m_arrow->frame().size;
  // Centres the image on x 700 whatever its size: one of 10 by 16 would go to x 695, y 21.
  m_arrow->set_frame({700 - arrow.width / 2, (58 - arrow.height) / 2, arrow.width, arrow.height});
  m_arrow->set_identifier("arrowimage");
  content_view()->add_subview(m_arrow);
  m_bottomLine = std::make_shared<pui::View>(pui::Rect{5, 57, 722, 1});
  m_bottomLine->set_background_color(pui::Color::white(0.85));
  m_bottomLine->set_identifier("bottomLine");
  content_view()->add_subview(m_bottomLine);
  resetCell();
}

// Undoes what the row cases in loadCell change, so anything a new case alters must be put back
// here as well.
void VMSettingTableCell::resetCell() {
  // Drops the cache-cleared observation, whose handler would otherwise show "0MB" on whatever row
  // the cell is given next.
  m_clearObservation.reset();
  m_numLabel->set_hidden(true);
  m_switch->set_hidden(true);
  m_arrow->set_hidden(true);
  // Shown again: a reused cell would otherwise keep the line another row's
  // configuration hid, and rows in mid-section lost their separator.
  m_bottomLine->set_hidden(false);
  m_titleLabel->set_text_alignment(pui::TextAlignment::kLeft);
  m_titleLabel->set_text_color(pui::Color::white(0.2));
  m_titleLabel->set_frame({20, 0, 400, 58});
  set_selection_style(pui::TableViewCellSelectionStyle::kGray);
}

// Starts from the reset state, so each case states only what differs from a plain row with a
// left-hand title, a separator and a grey selection.
void VMSettingTableCell::loadCell(VMSettingRow row) {
  resetCell();
  m_titleLabel->set_text(titleOf(row));
  set_identifier(std::string("setting:") + titleOf(row));
  auto& defaults = VmpAppStores::defaults();
  switch (row) {
  case VMSettingRow::kInWWANDownLoad:
    m_switch->set_hidden(false);
    m_switch->set_tag(kWWANSwitchTag);
    m_switch->set_identifier("switch:downloadIn3GSwitch");
    m_switch->set_on(defaults.bool_for_key(VmpAppContext::kDownloadIn3GSwitch));
    // Only the switch reacts in this row: did_select_row has no case for it, and draw_rect keeps
    // the shape white when there is no selection style.
    set_selection_style(pui::TableViewCellSelectionStyle::kNone);
    break;
  case VMSettingRow::kDownloadInBack: {
    m_switch->set_hidden(false);
    m_switch->set_tag(kBackSwitchTag);
    m_switch->set_identifier("switch:downloadInBackSwitch");
    // Read as an object because a missing value means on, which a plain bool could not tell from a
    // stored false. switchAction reads it the same way.
    const pf::Value stored = defaults.object(VmpAppContext::kDownloadInBackSwitch);
    m_switch->set_on(stored.is_nil() || stored.to_bool());
    set_selection_style(pui::TableViewCellSelectionStyle::kNone);
    break;
  }
  case VMSettingRow::kMaxDownloadNum:
    m_arrow->set_hidden(false);
    m_numLabel->set_hidden(false);
    // Ends at x 685, to leave room for the arrow centred on 700. The cache row has no arrow, so
    // its label reaches 690.
    m_numLabel->set_frame({420, 0, 265, 58});
    m_numLabel->set_text(std::to_string(VmpTaskUtility::getMaxDownloadNumber()));
    m_bottomLine->set_hidden(true);
    break;
  case VMSettingRow::kClearImageCaches: {
    m_numLabel->set_hidden(false);
    m_numLabel->set_frame({420, 0, 270, 58});
    m_bottomLine->set_hidden(true);
    // Stands in until the callback below delivers the real size.
    updateSizeLabel("0MB");
    // The cell lives on in the table's reuse queue; the callback holds it weakly.
    std::weak_ptr<VMSettingTableCell> weak =
        std::static_pointer_cast<VMSettingTableCell>(shared_from_this());
    VmpImageCacheManager::sharedInstance()->formatSizeWithCallback([weak](const std::string& size) {
      if (auto self = weak.lock()) self->updateSizeLabel(size);
    });
    m_clearObservation = VmpAppStores::center().observe(
        VmpImageCacheManager::kClearCompletedNotification, [weak](const pf::Notification&) {
          if (auto self = weak.lock()) self->updateSizeLabel("0MB");
        });
    break;
  }
  case VMSettingRow::kFeedBack:
    m_arrow->set_hidden(false);
    break;
  case VMSettingRow::kAbout:
    // The section's last row: no separator dangles under it.
    m_arrow->set_hidden(false);
    m_bottomLine->set_hidden(true);
    break;
  case VMSettingRow::kRate:
    m_arrow->set_hidden(false);
    m_bottomLine->set_hidden(true);
    break;
  case VMSettingRow::kQuitLogin:
    m_bottomLine->set_hidden(true);
    // The title takes the full width here, since centring it in its usual 400-point frame would
    // put it left of the middle.
    m_titleLabel->set_frame({0, 0, 732, 58});
    m_titleLabel->set_text_alignment(pui::TextAlignment::kCenter);
    m_titleLabel->set_text_color(pui::Color::rgba(252 / 255.0, 97 / 255.0, 86 / 255.0));
    break;
  case VMSettingRow::kNone:
    break;
  }
}

void VMSettingTableCell::updateSizeLabel(const std::string& text) {
  m_numLabel->set_text(text.empty() ? "0MB" : text);
  m_numLabel->set_hidden(false);
}

// One switch object serves both download rows; the tag set by loadCell tells which setting a
// change belongs to.
void VMSettingTableCell::switchAction() {
  if (m_switch->tag() == kBackSwitchTag) {
    VMSettingSwitches::setDownloadInBackSwitch(m_switch->is_on());
    return;
  }
  if (m_switch->tag() != kWWANSwitchTag) return;
  // Turning off needs no question and is passed on at once. Turning on goes no further than the
  // switch's look until confirmWWAN(true) is called.
  if (!m_switch->is_on()) {
    VMSettingSwitches::setDownloadIn3GSwitch(false);
    return;
  }
  const pf::Value back = VmpAppStores::defaults().object(VmpAppContext::kDownloadInBackSwitch);
  // Affects only the wording: the message mentions background downloads when those are on, and a
  // missing value counts as on.
  const bool inBack = back.is_nil() || back.to_bool();
  auto alert = pui::AlertController::make(
      "提示", inBack ? "打开后将可以在3G/4G网络下进行后台下载，会耗费流量，确认要打开吗？"
                     : "打开后将可以在3G/4G网络下进行下载，会耗费流量，确认要打开吗？");
  // The alert's actions hold the cell weakly, so an open alert does not keep it alive; an answer
  // that comes after the cell is gone has no effect.
  std::weak_ptr<VMSettingTableCell> weak =
      std::static_pointer_cast<VMSettingTableCell>(shared_from_this());
  alert->add_action("取消", pui::AlertController::ActionStyle::kCancel, [weak] {
    if (auto self = weak.lock()) self->confirmWWAN(false);
  });
  alert->add_action("确定", pui::AlertController::ActionStyle::kDefault, [weak] {
    if (auto self = weak.lock()) self->confirmWWAN(true);
  });
  auto host = presenter(*this);
  // If there is nothing to present on, or presenting fails, nobody can answer, so it counts as a
  // refusal and the switch goes back to off.
  if (!host || !host->present(alert, true)) confirmWWAN(false);
}

// Ends the question asked by switchAction. A refusal stores false and moves the switch back;
// set_on() sends no kValueChanged, so this does not lead into switchAction again.
void VMSettingTableCell::confirmWWAN(bool confirmed) {
  if (confirmed) {
    VMSettingSwitches::setDownloadIn3GSwitch(true);
    return;
  }
  VmpAppStores::defaults().set(VmpAppContext::kDownloadIn3GSwitch, false);
  m_switch->set_on(false);
}

// --- page

void VMSettingViewController::view_did_load() {
  view()->set_frame({0, 0, vmuc::kPaneWidth, 646});
  view()->set_background_color(pui::Color::white(0.937));
  view()->set_identifier("VMSettingViewController");
  view()->add_subview(vmuc::titleBar(vmuc::kPaneWidth, "基础设置"));
  m_table = std::make_shared<pui::TableView>(
      pui::Rect{20, vmuc::titleBarHeight(), vmuc::kPaneWidth - 40, 713 - vmuc::titleBarHeight()});
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  // The page's grey shows around the grouped rows and between sections
  // (whose headers are empty).
  m_table->set_background_color(pui::Color::clear());
  m_table->set_shows_vertical_scroll_indicator(false);
  m_table->set_shows_horizontal_scroll_indicator(false);
  m_table->set_multiple_touch_enabled(false);
  // Must match the 58 points that the cell's label, arrow and separator frames are laid out for.
  m_table->set_row_height(58);
  m_table->set_identifier("settingTableView");
  auto self = std::static_pointer_cast<VMSettingViewController>(shared_from_this());
  // These pointers share the page's existing reference count. A shared_ptr built from the bare
  // pointer alone would start a second count and destroy the page twice.
  m_table->set_data_source(std::shared_ptr<pui::TableViewDataSource>(self, self.get()));
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  m_table->register_cell(VMSettingTableCell::kIdentifier,
                         [] { return VMSettingTableCell::make(); });
  view()->add_subview(m_table);
}

// Reloads at each appearance, so a download number changed on the pushed page, or a login changed
// elsewhere, shows on return.
void VMSettingViewController::view_will_appear(bool) {
  if (m_table) m_table->reload_data();
}

// Review mode and login are read afresh here and again in cell_for_row and did_select_row, so a
// change in either has to be followed by a reload to keep the positions in step.
int VMSettingViewController::number_of_rows(pui::TableView&, int section) {
  return VMSettingRowCount(section, audit(), loggedIn());
}

std::shared_ptr<pui::TableViewCell>
VMSettingViewController::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VMSettingTableCell>(
      table.dequeue_reusable_cell(VMSettingTableCell::kIdentifier));
  if (!cell) cell = VMSettingTableCell::make();
  cell->loadCell(VMSettingRowAt(ip.section, ip.row, audit(), loggedIn()));
  return cell;
}

// The grouped shape is set here because loadCell knows the kind of row but not its place in the
// section. The single-row test comes first, as such a row also has index 0 and would lose its
// round bottom. With three rows, 0 is first, 1 is middle and 2 is last.
void VMSettingViewController::will_display_cell(pui::TableView& table, pui::TableViewCell& cell,
                                                const pui::IndexPath& ip) {
  auto* row = dynamic_cast<VMSettingTableCell*>(&cell);
  if (!row) return;
  const int count = number_of_rows(table, ip.section);
  using P = VMSettingTableCell::GroupPosition;
  row->setGroupPosition(count <= 1 ? P::kOnly
                        : ip.row == 0 ? P::kFirst
                        : ip.row == count - 1 ? P::kLast
                                              : P::kMiddle);
}

// Deselects at once so that the grey does not stay on the row. The position is then looked up
// again, and the switch rows fall to the default. Rows that open a page push a new one each time,
// and do nothing without a navigation controller.
void VMSettingViewController::did_select_row(pui::TableView& table, const pui::IndexPath& ip) {
  table.deselect_row(ip, true);
  auto nav = navigation_controller();
  switch (VMSettingRowAt(ip.section, ip.row, audit(), loggedIn())) {
  case VMSettingRow::kMaxDownloadNum:
    if (nav) nav->push(std::make_shared<VMDownloadNumViewController>(), true);
    break;
  case VMSettingRow::kClearImageCaches:
    clearImageCache();
    break;
  case VMSettingRow::kFeedBack:
    if (nav) nav->push(std::make_shared<VMFeedbackViewController>(), true);
    break;
  case VMSettingRow::kRate:
    // The reminder's identifier: the row opened another application's
    // page (its own literal had drifted from the reminder's).
    VmpMarkVelmorinReminder::openWebSite(VmpMarkVelmorinReminder::kAppStoreIdentifier);
    break;
  case VMSettingRow::kAbout:
    if (nav) nav->push(std::make_shared<VMAboutViewController>(), true);
    break;
  case VMSettingRow::kQuitLogin:
    quitLogin();
    break;
  default:
    break;
  }
}

// Only starts the clearing and hides the prompt when it is done. The size in the row is set to
// "0MB" by the cell's own observer of the completion notification.
void VMSettingViewController::clearImageCache() {
  VMUserCenterHooks::promptOn(0, view(), 0.01f);
  std::weak_ptr<VMSettingViewController> weak =
      std::static_pointer_cast<VMSettingViewController>(shared_from_this());
  VmpImageCacheManager::sharedInstance()->clearImageCacheWithCompletion([weak] {
    if (weak.lock()) VMUserCenterHooks::hide(0);
  });
}

// Only asks: the session ends in logOut(), which runs from the first button. Both cancel buttons
// have empty handlers and leave the login as it is.
void VMSettingViewController::quitLogin() {
  auto sheet = pui::AlertController::make("确定要退出登录吗？", "",
                                          pui::AlertController::Style::kActionSheet);
  std::weak_ptr<VMSettingViewController> weak =
      std::static_pointer_cast<VMSettingViewController>(shared_from_this());
  sheet->add_action("确定", pui::AlertController::ActionStyle::kDestructive, [weak] {
    if (auto self = weak.lock()) self->logOut();
  });
  sheet->add_action("取消", pui::AlertController::ActionStyle::kDefault, {});
  sheet->add_action("取消", pui::AlertController::ActionStyle::kCancel, {});
  sheet->set_sheet_style(pui::AlertController::SheetStyle::kBlackTranslucent);
  m_quitLoginSheet = sheet;
  // Before 8.0 the sheet goes in the key window, later in the page's view.
  const bool before8 =
      VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "8.0") < 0;
  if (before8) {
    auto window = pui::Window::key_window();
    if (auto host = window ? window->root_view_controller() : nullptr) host->present(sheet, true);
  } else {
    present(sheet, true);
  }
}

// The order matters. The login is ended before the reload, because number_of_rows reads it and
// would otherwise still count the log-out row. The notification goes out last, so its observers
// run after quitLogin() and the reload.
void VMSettingViewController::logOut() {
  // Nothing of the session goes out with the next request.
  VmpHttpRequestPerformer::clearCookies();
  VMLoginUtility::quitLogin();
  if (m_table) m_table->reload_data();
  pf::NotificationCenter::default_center().post(VMUserCenterRootViewController::kRefreshLoginInfo);
}
