/*
 * Builds the left column and turns its taps into notifications instead of calling the pane. A
 * selected row goes from did_select_row to postMenuTapped; VMUserCenterRootViewController picks it
 * up, switches the pane and comes back through selectRow to mark the row. The flag read from
 * VmpAppAuditService decides which rows exist, so the row count, the cells and selectRow all ask
 * for it. A cell gets its page in loadCellWithRowNum, and its look then changes through showLit.
 */
#include "app/UI/PersonCenter/VMUserCenterMenuViewController.h"

#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterRootViewController.h"
#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/PersonCenter/VelmorinLoginViewController.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpAppAuditService.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/NavigationController.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

bool user_center_menu_view_controller_audit() {
  return VmpAppAuditService::sharedInstance()->auditIsOpened();
}

// The "row" key is the one VMUserCenterRowOfMenuObject looks up; under another name the root
// controller would drop the tap.
void postMenuTapped(std::int64_t row) {
  pf::NotificationCenter::default_center().post(
      VMUserCenterRootViewController::kMenuTapped,
      pf::Value(pf::Dictionary{{"section", 0}, {"row", row}}));
}

} // namespace

VMUserCenterMenuCell::VMUserCenterMenuCell()
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, kIdentifier) {
  set_background_color(pui::Color::white(0.961));
  // The table's own selection look is off because showLit draws it.
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  set_exclusive_touch(true);
  // Rows are rounded cards: the light grey and, selected, the darker grey
  // show inside a 5-point corner.
  set_corner_radius(5);
  set_clips_to_bounds(true);
}

std::shared_ptr<VMUserCenterMenuCell> VMUserCenterMenuCell::make() {
  auto cell = std::make_shared<VMUserCenterMenuCell>();
  cell->build();
  return cell;
}

void VMUserCenterMenuCell::build() {
  m_itemImage = std::make_shared<pui::ImageView>(pui::Rect{33, 17, 35, 35});
  m_itemImage->set_identifier("itemImage");
  content_view()->add_subview(m_itemImage);
  m_itemLabel = vmuc::label({82, 6, 158, 58}, "", pui::Font::system(22), pui::Color::white(0.333));
  content_view()->add_subview(m_itemLabel);
}

// Everything the last row left is cleared first, since the table hands cells back for reuse; a row
// without a page then stays blank.
void VMUserCenterMenuCell::loadCellWithRowNum(std::int64_t row, std::int64_t section) {
  m_itemLabel->set_text("");
  m_itemImage->set_image(nullptr);
  m_picture.clear();
  m_selectedPicture.clear();
  const auto page = section == 0
                        ? VMUserCenterPageForRow(row, user_center_menu_view_controller_audit())
                        : std::nullopt;
  if (!page) return;
  m_itemLabel->set_text(VMUserCenterPageText(*page));
  set_identifier(std::string("menu:") + VMUserCenterPageText(*page));
  m_picture = VMUserCenterPagePicture(*page, false);
  m_selectedPicture = VMUserCenterPagePicture(*page, true);
  // Applies the current state again, as only showLit puts the newly named picture into the image
  // view.
  set_selected(selected());
}

// This and set_highlighted each combine their new flag with the other's current state, so lifting
// the finger from a selected row gives false || true and leaves it lit.
void VMUserCenterMenuCell::set_selected(bool selected, bool animated) {
  pui::TableViewCell::set_selected(selected, animated);
  showLit(selected || highlighted());
}

void VMUserCenterMenuCell::set_highlighted(bool highlighted, bool animated) {
  pui::TableViewCell::set_highlighted(highlighted, animated);
  showLit(highlighted || selected());
}

// The label exists only after build(), and m_picture is filled only by a load that found a page,
// which also needs a built cell. The two checks let a state change reach a bare cell without
// touching null subviews.
void VMUserCenterMenuCell::showLit(bool lit) {
  set_background_color(lit ? pui::Color::white(0.831) : pui::Color::white(0.961));
  if (m_itemLabel) m_itemLabel->set_text_color(lit ? vmuc::kOrange : pui::Color::white(0.333));
  if (!m_picture.empty())
    m_itemImage->set_image(VmpImageNamed(lit ? m_selectedPicture : m_picture));
}

void VMUserCenterMenuViewController::view_did_load() {
  view()->set_frame({0, 0, 252, 713});
  view()->set_background_color(pui::Color::white(0.961));
  // The button's action is kept by a view this controller owns, so a strong pointer in it would
  // keep the controller alive for good.
  std::weak_ptr<VMUserCenterMenuViewController> weak =
      std::static_pointer_cast<VMUserCenterMenuViewController>(shared_from_this());
  // The height of 241 must match height_for_header, which reserves the table's space for this
  // view.
  m_headerView = vmuc::button({0, 0, 208, 241}, "", "loginArea", [weak] {
    if (auto self = weak.lock()) self->iconBtnTouched();
  });
  m_iconView = std::make_shared<VmpIVOImageView>(pui::Rect{50, 58, 108, 108},
                                                 VmpImageNamed("user_icon_placeholder.png"));
  // The picture and the name lie on top of the button; with their own touches off, a tap on either
  // reaches it.
  m_iconView->set_user_interaction_enabled(false);
  m_iconView->set_identifier("iconView");
  // The user's picture is drawn as a circle with a thin grey rim.
  m_iconView->set_corner_radius(54);
  // The radius of 54 is half the 108-point side, which makes the circle; clipping cuts the picture
  // to it.
  m_iconView->set_clips_to_bounds(true);
  m_iconView->set_border_width(1);
  m_iconView->set_border_color(pui::Color::gray());
  m_headerView->add_subview(m_iconView);
  m_userNameLabel = vmuc::label({0, 181, 208, 20}, "点击登录", pui::Font::system(20),
                                pui::Color::gray(), pui::TextAlignment::kCenter);
  m_userNameLabel->set_identifier("userNameLabel");
  m_userNameLabel->set_user_interaction_enabled(false);
  m_headerView->add_subview(m_userNameLabel);
  auto divider = std::make_shared<pui::View>(pui::Rect{0, 230, 208, 1});
  divider->set_background_color(pui::Color::white(0.8));
  m_headerView->add_subview(divider);

  m_table = std::make_shared<pui::TableView>(pui::Rect{22, 0, 208, 713});
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_multiple_touch_enabled(false);
  // Five rows fit: the menu does not scroll and shows no indicators.
  m_table->set_scroll_enabled(false);
  m_table->set_shows_vertical_scroll_indicator(false);
  m_table->set_shows_horizontal_scroll_indicator(false);
  m_table->set_background_color(pui::Color::clear());
  // Below the 241-point header five rows end at 241 + 5 * 70 = 591, within the table's 713.
  m_table->set_row_height(70);
  m_table->set_identifier("personalTableView");
  auto self = weak.lock();
  // Both pointers share the controller's ownership count while pointing at its data source and
  // delegate bases.
  m_table->set_data_source(std::shared_ptr<pui::TableViewDataSource>(self, self.get()));
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  m_table->register_cell(VMUserCenterMenuCell::kIdentifier,
                         [] { return VMUserCenterMenuCell::make(); });
  view()->add_subview(m_table);

  auto right = std::make_shared<pui::View>(pui::Rect{251, 0, 1, 713});
  right->set_background_color(pui::Color::white(0.8));
  view()->add_subview(right);
  // A plain text comparison would put "10.0" before "7.0" and pick the older layout for it.
  const bool before7 = VMUtility_SystemInfo::compareNumerically(
                           platform::foundation::Device::current().system_version(), "7.0") < 0;
  auto version =
      vmuc::label({0, before7 ? 663.0 : 683.0, 252, 20}, "Velmorin客户端iPad版V" + VMUtility_SystemInfo::appVersion(),
                  pui::Font::system(15), pui::Color::gray(), pui::TextAlignment::kCenter);
  version->set_identifier("versionLabel");
  view()->add_subview(version);
  // The start row: selected and announced, so the pane shows its page.
  selectRow(m_currentUserCenterType);
  // The root controller subscribes after it has loaded this view, so this first post does not
  // reach its menuTapped.
  postMenuTapped(m_currentUserCenterType);
}

int VMUserCenterMenuViewController::number_of_rows(pui::TableView&, int section) {
  return section == 0 ? VMUserCenterRowCount(user_center_menu_view_controller_audit()) : 0;
}

std::shared_ptr<pui::TableViewCell>
VMUserCenterMenuViewController::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VMUserCenterMenuCell>(
      table.dequeue_reusable_cell(VMUserCenterMenuCell::kIdentifier));
  if (!cell) cell = VMUserCenterMenuCell::make();
  cell->loadCellWithRowNum(ip.row, ip.section);
  return cell;
}

// Only announces the row; the pane is switched by whoever observes the post.
void VMUserCenterMenuViewController::did_select_row(pui::TableView&, const pui::IndexPath& ip) {
  postMenuTapped(ip.row);
}

// Does nothing before the view is loaded or for a row the current mode lacks: with five rows, 4 is
// selected and 5 is ignored.
void VMUserCenterMenuViewController::selectRow(std::int64_t row) {
  if (!m_table || row < 0 || row >= VMUserCenterRowCount(user_center_menu_view_controller_audit()))
    return;
  m_table->select_row(pui::IndexPath{0, static_cast<int>(row)});
}

// Values that arrive before the view is loaded are dropped, not kept for later, so the caller has
// to load the view first.
void VMUserCenterMenuViewController::updateLoginInfo(const std::string& name,
                                                     const std::string& userIcon) {
  if (m_userNameLabel) m_userNameLabel->set_text(name);
  if (m_iconView) m_iconView->setImageURL(userIcon);
}

// A logged-in user's tap does nothing, and without a network a prompt takes the place of the login
// page.
void VMUserCenterMenuViewController::iconBtnTouched() {
  const auto login = VMLoginUtility::getLoginInfo();
  if (login && login->isloginState) return;
  if (!VMUserCenterHooks::netAvailable()) {
    VMUserCenterHooks::prompt(2);
    return;
  }
  // The navigation that holds the user centre.
  auto root = parent();
  // The login page goes on the stack around the whole user centre, found through the parent;
  // without a parent or a stack the tap has no effect.
  auto nav = root ? root->navigation_controller() : nullptr;
  if (nav) nav->push(std::make_shared<VelmorinLoginViewController>(), true);
}
