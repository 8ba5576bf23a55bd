/*
 * Joins the menu and the detail pane and is the only link between them. A menu tap arrives as a
 * kMenuTapped notification, menuTapped shows the page in the pane, and the row is then marked in
 * the menu. Login changes arrive by two further notifications and by the view appearing; all lead
 * to updateLoginIfo, which reads the login state afresh. The children are made in view_did_load,
 * so the methods that use them check for null.
 */
#include "app/UI/PersonCenter/VMUserCenterRootViewController.h"

#include "app/UI/PersonCenter/VMUserCenterDetailViewController.h"
#include "app/UI/PersonCenter/VMUserCenterMenuViewController.h"
#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VelmorinLoginViewController.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VmpAppAuditService.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

// An object that is no dictionary, or has no "row", gives nullopt, so a malformed post is ignored
// instead of being taken for row 0.
std::optional<std::int64_t> VMUserCenterRowOfMenuObject(const pf::Value& object) {
  const auto* dict = object.if_dictionary();
  if (!dict) return std::nullopt;
  const auto it = dict->find("row");
  if (it == dict->end()) return std::nullopt;
  return it->second.to_int();
}

// The type is turned into a row once, and both children start from that same row.
VMUserCenterRootViewController::VMUserCenterRootViewController(int type)
    : m_initUserCenterType(VMUserCenterRowForType(type, VmpAppAuditService::sharedInstance()->auditIsOpened())) {}

void VMUserCenterRootViewController::view_did_load() {
  m_menuVC = std::make_shared<VMUserCenterMenuViewController>(m_initUserCenterType);
  m_detailVC = std::make_shared<VMUserCenterDetailViewController>(m_initUserCenterType);
  add_child(m_menuVC);
  add_child(m_detailVC);
  view()->set_frame({0, 0, 1024, 768});
  view()->set_background_color(pui::Color::white());
  view()->set_identifier("VMUserCenterRootViewController");
  view()->add_subview(m_menuVC->view());
  m_menuVC->did_move_to_parent(this);
  view()->add_subview(m_detailVC->view());
  m_detailVC->did_move_to_parent(this);
  // Observed only now: the start row was shown by the pane's own load.
  std::weak_ptr<VMUserCenterRootViewController> weak =
      std::static_pointer_cast<VMUserCenterRootViewController>(shared_from_this());
  auto& center = pf::NotificationCenter::default_center();
  // The observer captures a weak pointer because this controller keeps the observation; a post
  // after its end finds nothing to call.
  m_menuObservation = center.observe(kMenuTapped, [weak](const pf::Notification& n) {
    auto self = weak.lock();
    const auto row = VMUserCenterRowOfMenuObject(n.object);
    if (self && row) self->menuTapped(*row);
  });
  m_loginObservation = center.observe(kRefreshLoginInfo, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->updateLoginIfo();
  });
  // The shell shows its tab pages without appearance calls, and the login
  // page pops itself from that navigation: a login refreshes the area too.
  m_loginSuccessObservation =
      center.observe(VelmorinLoginViewController::kLoginSuccessNotification, [weak](const pf::Notification&) {
        if (auto self = weak.lock()) self->updateLoginIfo();
      });
  updateLoginIfo();
  // The pages load and refresh on appearing, so the centre appears with its
  // view unless its container already drives appearance.
  if (appearance() == pui::Appearance::kDisappeared) {
    // Begin and end follow at once, without animation, so the centre counts as appeared when
    // loading ends.
    begin_appearance_transition(true, false);
    end_appearance_transition();
  }
}

void VMUserCenterRootViewController::view_will_appear(bool) { updateLoginIfo(); }

void VMUserCenterRootViewController::updateLoginIfo() {
  if (!m_menuVC) return;
  const auto login = VMLoginUtility::getLoginInfo();
  if (login && login->isloginState) {
    // A missing nickname or picture is passed on as empty text, which replaces what an earlier
    // user left.
    m_menuVC->updateLoginInfo(login->nickname.value_or(""), login->userpic.value_or(""));
  } else {
    m_menuVC->updateLoginInfo("点击登录", "");
  }
}

void VMUserCenterRootViewController::menuTapped(std::int64_t row) {
  if (!m_detailVC) return;
  m_detailVC->setSelectedMenuIndex(row);
  m_detailVC->updateDetailView(row);
  // Marks the row for posts that did not come from a tap in the table; selectRow posts nothing, so
  // this does not loop.
  if (m_menuVC) m_menuVC->selectRow(row);
}
