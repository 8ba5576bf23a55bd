/*
 * Shows the stored bookings in a table where they can be opened or deleted. refreshData copies the
 * records from VmpLiveOrderService into m_orders, and the rows, the edit bar and the no-data
 * picture all follow that copy. It runs when the owner asks and on two notifications, set up once
 * in view_did_load. A deletion must change both the service and the copy, since the table reads
 * only the copy until the next refresh.
 */
#include "app/UI/LiveTV/VmpLiveOrderViewController.h"

#include "app/CommonService/Push/VmpLiveOrderService.h"
#include "app/UI/LiveTV/VmpLiveProgramCells.h"
#include "app/UI/LiveTV/VmpViewControllerLiveMeida.h"
#include "app/UI/Search/VmpMakeView.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMLog.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

VmpLiveOrderViewController::~VmpLiveOrderViewController() {
  // The observers were added in view_did_load with this object as their owner, so this one call
  // covers both.
  pf::NotificationCenter::default_center().remove_observer(this);
}

void VmpLiveOrderViewController::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
  view->set_identifier("VmpLiveOrderViewController");
  view->set_background_color(pui::Color::white());
  set_view(view);
}

void VmpLiveOrderViewController::view_did_load() {
  VMBaseViewController::view_did_load();
  auto self = std::static_pointer_cast<VmpLiveOrderViewController>(shared_from_this());
  std::weak_ptr<VmpLiveOrderViewController> weak = self;
  // Before system 7 the view starts under the navigation bar, so the bar and
  // the table sit higher and the table is taller.
  const bool below7 = VMUtility_SystemInfo::compareNumerically(
                          platform::foundation::Device::current().system_version(), "7.0") < 0;
  m_editView = std::make_shared<pui::View>(pui::Rect{0, below7 ? 0.0 : 64.0, 1024, 51});
  m_editView->set_hidden(true);
  m_editButton =
      std::make_shared<pui::Button>(pui::Rect{944, 10, 80, 31}, kEdit, pui::ButtonType::kCustom);
  m_editButton->set_identifier("liveOrderEdit");
  m_editButton->set_font(pui::Font::system(16));
  m_editButton->set_title_color(pui::Color::rgba(247 / 255.0, 110 / 255.0, 0));
  // The controller holds the button and the button holds this action, so a strong pointer here
  // would form a cycle and neither would be freed.
  m_editButton->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto s = weak.lock()) s->editButtonClicked();
  });
  m_editView->add_subview(m_editButton);
  const bool retina = IdentifierAddition::getIsRetina();
  // Both forms end at the bar's lower edge, 51: 50.5 + 0.5 on retina, 50 + 1 otherwise.
  auto line = std::make_shared<pui::View>(retina ? pui::Rect{25, 50.5, 974, 0.5}
                                                 : pui::Rect{25, 50, 974, 1});
  line->set_background_color(pui::Color::rgba(200 / 255.0, 199 / 255.0, 204 / 255.0));
  m_editView->add_subview(line);
  view()->add_subview(m_editView);

  // Both layouts end at the same height, 64 + 649 = 115 + 598 = 713. From system 7 on, the table
  // starts exactly where the edit bar ends, 64 + 51 = 115.
  m_table = std::make_shared<pui::TableView>(below7 ? pui::Rect{0, 64, 1024, 649}
                                                    : pui::Rect{0, 115, 1024, 598});
  m_table->set_identifier("liveOrderTable");
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_row_height(84);
  m_table->set_data_source(self);
  m_table->set_table_delegate(self);
  view()->add_subview(m_table);

  const double h = view()->bounds().size.height;
  // Centred in the height of the page: with the 768 set in load_view the block starts at (768 -
  // 200) / 2 = 284.
  m_noData = std::make_shared<pui::View>(pui::Rect{0, (h - 200) / 2, 1024, 200});
  m_noData->set_identifier("liveOrderNoData");
  m_noData->set_hidden(true);
  // The picture's size is needed to centre it, so without a picture only the two lines of text are
  // shown.
  if (auto picture = VmpImageNamed("order_no_data")) {
    auto image = std::make_shared<pui::ImageView>(picture);
    image->set_frame(pui::Rect{(1024 - picture->size().width) / 2, 0, picture->size().width,
                               picture->size().height});
    m_noData->add_subview(image);
  }
  auto first = std::make_shared<pui::Label>(pui::Rect{0, 112, 1024, 30}, kNoData);
  first->set_font(pui::Font::system(16));
  first->set_text_color(pui::Color::white(89 / 255.0));
  first->set_text_alignment(pui::TextAlignment::kCenter);
  auto second = std::make_shared<pui::Label>(pui::Rect{0, 133, 1024, 30},
                                             "预约您喜欢的节目，可及时收到开播提醒");
  second->set_font(pui::Font::system(14));
  second->set_text_color(pui::Color::white(153 / 255.0));
  second->set_text_alignment(pui::TextAlignment::kCenter);
  m_noData->add_subview(first);
  m_noData->add_subview(second);
  view()->add_subview(m_noData);

  auto& center = pf::NotificationCenter::default_center();
  std::weak_ptr<const void> owner = std::static_pointer_cast<const void>(self);
  // Both events lead to the same full reread: a change announced by kLiveOrderNotification, and
  // the return of the app to the foreground.
  for (const char* name :
       {kLiveOrderNotification, pf::Application::kWillEnterForegroundNotification}) {
    center.add_observer(owner, name, [weak](const pf::Notification&) {
      if (auto s = weak.lock()) s->refreshData();
    });
  }
}

void VmpLiveOrderViewController::refreshData() {
  // Makes sure the view is loaded, because the table, the edit bar and the no-data view exist only
  // after view_did_load and this method may be called earlier.
  view();
  m_orders = VmpLiveOrderService::sharedInstance()->querryAllRecords();
  m_noData->set_hidden(!m_orders.empty());
  m_editView->set_hidden(m_orders.empty());
  // Editing ends with each refresh, even one set off by a notification while the user is deleting.
  // It must end before the reload, since cell_for_row asks the table whether it is editing and
  // hides the booking state if so.
  m_table->set_editing(false);
  m_table->reload_data();
  refreshEditButtonWithTableEditing(false);
}

void VmpLiveOrderViewController::editButtonClicked() {
  m_table->set_editing(!m_table->editing(), true);
  // The visible cells must be drawn again, because the booking state is hidden only while editing.
  // The call below reads the table's mode after the switch, so the title matches the new state.
  m_table->reload_data();
  refreshEditButtonWithTableEditing(m_table->editing());
}

void VmpLiveOrderViewController::refreshEditButtonWithTableEditing(bool editing) {
  // The title names what the next touch will do, not the present mode.
  m_editButton->set_title(editing ? kDone : kEdit);
}

std::shared_ptr<pui::TableViewCell>
VmpLiveOrderViewController::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VmpLiveOrderTableViewCell>(
      table.dequeue_reusable_cell(VmpLiveOrderTableViewCell::kReuseIdentifier));
  if (!cell) {
    cell = vmpMake<VmpLiveOrderTableViewCell>();
    cell->set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  }
  // A row outside the list gets a cell that is not refreshed, instead of a read past the end of
  // m_orders.
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < m_orders.size()) {
    cell->refreshCell(m_orders[static_cast<std::size_t>(ip.row)]);
    // Comes after refreshCell so that the hiding has the last word on how the cell looks.
    if (table.editing()) cell->hideOrderState();
  }
  return cell;
}

void VmpLiveOrderViewController::commit_editing(pui::TableView& table,
                                                pui::TableViewCellEditingStyle style,
                                                const pui::IndexPath& ip) {
  if (style == pui::TableViewCellEditingStyle::kDelete && ip.row >= 0 &&
      static_cast<std::size_t>(ip.row) < m_orders.size()) {
    // The order of these steps matters. The service needs the booking before erase, after which
    // the same index means the next booking or lies past the end. The copy shrinks before
    // delete_rows so that the table finds one row fewer when it animates the removal.
    VmpLiveOrderService::sharedInstance()->deleteOneOrder(
        m_orders[static_cast<std::size_t>(ip.row)]);
    m_orders.erase(m_orders.begin() + ip.row);
    table.delete_rows({ip}, pui::TableViewRowAnimation::kFade);
    VMLog("row = %1%", ip.row);
  }
  table.reload_data();
  // The last booking has just gone, so the page changes to its no-data look here, without waiting
  // for a refreshData.
  if (m_orders.empty()) {
    m_noData->set_hidden(false);
    m_editView->set_hidden(true);
  }
}

void VmpLiveOrderViewController::did_select_row(pui::TableView&, const pui::IndexPath& ip) {
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= m_orders.size()) return;
  auto& services = VmpScreenServices::shared();
  // Without a network the page is not opened; the user gets a prompt and stays on the list.
  if (!services.isNetAvailable()) {
    services.showPrompt(2, {}, nullptr);
    return;
  }
  // A reference into m_orders, which a refresh replaces, so it is used at once and not kept.
  const auto& booking = m_orders[static_cast<std::size_t>(ip.row)];
  services.pushPage(
      std::make_shared<VmpViewControllerLiveMeida>(booking.liveID, booking.liveName, std::nullopt));
}
