/*
 * Builds the account login form and carries out its actions. Each edit passes through a length
 * limiter, and the login button checks both fields before requestLoginWithName sends them. The
 * list of other platforms is asked for while the view loads; its answer goes through
 * updateListView into m_listData, from which createListItems makes buttons that lead back to
 * itemClicked by index. Answers and taps reach the controller through weak pointers, so a request
 * under way does not keep the page alive.
 */
#include "app/UI/PersonCenter/VelmorinLoginViewController.h"

#include "app/UI/PersonCenter/EmbeddedWebViewController.h"
#include "app/UI/PersonCenter/VMSecureTextField.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/PersonCenter/VelLoginRegWebView.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMLoginUtility.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

// Keeps a field within the limit: a longer text (typed or pasted) is cut
// to its first units, never inside a character.
void limitField(pui::TextField& field) {
  // The field is rewritten only when it is over the limit, so ordinary typing leaves it alone. A
  // pasted text of 40 units is cut to 35, or to 34 if the cut would fall inside a two-unit
  // character.
  if (VMUtf16Length(field.text()) > VelmorinLoginViewController::kMaxFieldUnits)
    field.set_text(VMCutToUtf16(field.text(), VelmorinLoginViewController::kMaxFieldUnits));
}

// Works on secret(), the same value that loginBtnTouched checks and sends, so the limit applies to
// the real password.
void limitSecret(VMSecureTextField& field) {
  if (VMUtf16Length(field.secret()) > VelmorinLoginViewController::kMaxFieldUnits)
    field.setSecret(VMCutToUtf16(field.secret(), VelmorinLoginViewController::kMaxFieldUnits));
}

} // namespace

void VelmorinLoginViewController::view_did_load() {
  VMRegLoginController::view_did_load();
  view()->set_identifier("VelmorinLoginViewController");
  auto form = std::make_shared<pui::View>(pui::Rect{297, 120, 400, 100});
  form->set_background_color(pui::Color::clear());
  form->set_identifier("loginForm");
  view()->add_subview(form);
  // The form's stretchable field picture behind both rows, and the divider
  // picture between them.
  if (auto field = VmpImageNamed("ListImage.png")) {
    // The stretch point is the middle of the picture, so its corners keep their shape when it is
    // drawn at 400 by 100. The picture is dereferenced here, hence the null check above; without
    // it the form simply has no background.
    auto back = std::make_shared<pui::ImageView>(
        pui::Rect{0, 0, 400, 100}, std::make_shared<const pui::Image>(field->stretchable(
                                       field->width() / 2, field->height() / 2)));
    back->set_identifier("ListImage");
    form->add_subview(back);
  }
  auto line =
      std::make_shared<pui::ImageView>(pui::Rect{0, 50, 400, 1}, VmpImageNamed("Setting_line.png"));
  line->set_content_mode(pui::ContentMode::kScaleToFill);
  line->set_identifier("Setting_line");
  form->add_subview(line);
  form->add_subview(
      std::make_shared<pui::ImageView>(pui::Rect{10, 13, 24, 24}, VmpImageNamed("user_icon.png")));
  form->add_subview(
      std::make_shared<pui::ImageView>(pui::Rect{10, 63, 24, 24}, VmpImageNamed("pwd_icon.png")));

  m_userNameField = std::make_shared<pui::TextField>(pui::Rect{44, 5, 350, 40});
  m_userNameField->set_placeholder("用户名/邮箱");
  m_userNameField->set_tag(1001);
  m_userNameField->set_identifier("userNameField");
  // The cast holds because the action is registered on this text field and on no other kind of
  // control.
  m_userNameField->add_action(pui::ControlEvent::kEditingChanged,
                              [](pui::Control& c) { limitField(static_cast<pui::TextField&>(c)); });
  form->add_subview(m_userNameField);

  m_passWordField = std::make_shared<VMSecureTextField>(pui::Rect{44, 55, 350, 40});
  m_passWordField->set_placeholder("密码");
  m_passWordField->set_tag(1002);
  m_passWordField->set_identifier("passWordField");
  m_passWordField->add_action(pui::ControlEvent::kEditingChanged, [](pui::Control& c) {
    limitSecret(static_cast<VMSecureTextField&>(c));
  });
  m_passWordField->on_return = [](pui::TextField& f) { f.resign_first_responder(); };
  form->add_subview(m_passWordField);

  // The button actions are kept by views that this controller owns, so a strong pointer in them
  // would form a cycle.
  std::weak_ptr<VelmorinLoginViewController> weak =
      std::static_pointer_cast<VelmorinLoginViewController>(shared_from_this());
  auto login = vmuc::button({297, 240, 400, 46}, "登录", "loginButton", [weak] {
    if (auto self = weak.lock()) self->loginBtnTouched();
  });
  login->set_font(pui::Font("HelveticaNeue", 18));
  login->set_title_color(pui::Color::white());
  login->set_background_image(vmuc::stretchedImage("vel_login.png"));
  view()->add_subview(login);
  auto forget = vmuc::button({597, 292, 100, 30}, "忘记密码？", "forgetPwdButton", [weak] {
    if (auto self = weak.lock()) self->forgetPwdBtnTouched();
  });
  forget->set_font(pui::Font("HelveticaNeue", 14));
  view()->add_subview(forget);
  auto decoration = std::make_shared<pui::ImageView>(pui::Rect{0, 468, 1024, 300},
                                                     VmpImageNamed("vel_login_bg_img.png"));
  // The picture is decoration only, so it must not take touches.
  decoration->set_user_interaction_enabled(false);
  view()->add_subview(decoration);
  view()->add_subview(vmuc::label({297, 345, 400, 26}, "使用其他账号登录：", pui::Font::system(16),
                                  pui::Color::white(0.4)));

  // The form is usable before this answer comes; the platform buttons are added when it does. If
  // the page has gone by then, the answer is dropped.
  VMLoginUtility::getPlatforms([weak](const VmpApiResult& result) {
    if (auto self = weak.lock()) self->updateListView(result);
  });
  m_userNameField->set_text(VMLoginUtility::getVelOldUserName());
}

void VelmorinLoginViewController::backBtnCliecked() {
  m_userNameField->resign_first_responder();
  m_passWordField->resign_first_responder();
  if (auto nav = navigation_controller()) nav->pop(true);
}

// The name is checked first, so with both fields empty only prompt 15 appears. Nothing is sent
// until both fields hold text.
void VelmorinLoginViewController::loginBtnTouched() {
  m_userNameField->resign_first_responder();
  m_passWordField->resign_first_responder();
  if (m_userNameField->text().empty()) {
    VMUserCenterHooks::prompt(15);
  } else if (m_passWordField->secret().empty()) {
    VMUserCenterHooks::prompt(16);
  } else {
    requestLoginWithName(m_userNameField->text(), m_passWordField->secret());
  }
}

void VelmorinLoginViewController::requestLoginWithName(const std::string& name,
                                                       const std::string& password) {
  // Stays up while the request runs; the hide(0) in the completion is its counterpart.
  VMUserCenterHooks::prompt(0);
  std::weak_ptr<VelmorinLoginViewController> weak =
      std::static_pointer_cast<VelmorinLoginViewController>(shared_from_this());
  VMLoginUtility::loginWithName(name, password, [weak](const VmpApiResult& result) {
    // Comes before any look at self, so the prompt is taken down even if the page was closed while
    // the request ran.
    VMUserCenterHooks::hide(0);
    auto self = weak.lock();
    if (result.returnType == 0) {
      // Only the pop needs the page. The notification below is posted even when the page is gone,
      // since the login itself succeeded.
      if (self) {
        if (auto nav = self->navigation_controller()) nav->pop(true);
      }
      pf::NotificationCenter::default_center().post(kLoginSuccessNotification);
    } else if (result.returnType == 1) {
      const auto& message = result.returnErrorStr;
      // A missing message and an empty one are treated alike: both fall back to the fixed text.
      VMUserCenterHooks::prompt(10005, message && !message->empty() ? *message : "网络不可用");
    }
  });
}

void VelmorinLoginViewController::forgetPwdBtnTouched() {
  // With no network the panel would open but load nothing, so the user gets a prompt instead.
  if (!VMUserCenterHooks::netAvailable()) {
    VMUserCenterHooks::prompt(2);
    return;
  }
  auto panel = VelLoginRegWebView::sharedInstance();
  // Title and address go in before the show call, which reads them while building the panel.
  panel->setTitle("找回密码");
  panel->setEmbeddedPageUrl(VelLoginRegWebView::accountPageAddress("/account/password"));
  // The host is the window's root view rather than this page's own, so the panel also covers
  // whatever surrounds this page. If the view is not in a window or there is no root controller,
  // no panel is shown.
  auto window = view()->window();
  auto root = window ? window->root_view_controller() : nullptr;
  auto host = root ? root->view() : nullptr;
  if (host) panel->showEmbeddedPage(host, true);
}

void VelmorinLoginViewController::updateListView(const VmpApiResult& result) {
  // The list is an extra to the form, so a failed or malformed answer is ignored without a prompt
  // and m_listData stays as it was.
  if (result.returnType != 0 || !result.returnObj.if_dictionary()) return;
  auto entity = std::make_shared<VmpPlatformsEntity>();
  entity->loadFromDic(result.returnObj);
  if (!entity->platforms) return;
  m_listData = *entity->platforms;
  createListItems();
}

// An entry's place in m_listData sets its button's position, tag and tap index alike. Index 2 sits
// at x = 297 + 120 = 417, and a skipped entry leaves its 60 point slot empty, so the index always
// matches the list.
void VelmorinLoginViewController::createListItems() {
  std::weak_ptr<VelmorinLoginViewController> weak =
      std::static_pointer_cast<VelmorinLoginViewController>(shared_from_this());
  for (std::size_t i = 0; i < m_listData.size(); ++i) {
    const auto& item = m_listData[i];
    // The form above already serves the "velmorin" account, so that entry gets no button; null
    // entries are passed over too.
    if (!item || item->type.value_or("") == "velmorin") continue;
    auto b = vmuc::button({297 + 60.0 * static_cast<double>(i), 381, 50, 50}, "",
                          "platform:" + item->name.value_or(""), [weak, i] {
                            if (auto self = weak.lock()) self->itemClicked(i);
                          });
    b->set_tag(static_cast<int>(i));
    auto icon = std::make_shared<VmpIVOImageView>(pui::Rect{0, 0, 50, 50});
    // The icon covers the whole button, so it must let touches through for the button to get the
    // tap.
    icon->set_user_interaction_enabled(false);
    icon->setImageURL(item->icon1.value_or(""));
    b->add_subview(icon);
    view()->add_subview(b);
  }
}

void VelmorinLoginViewController::itemClicked(std::size_t index) {
  // The index was captured when the button was made, so it is checked against the current list; a
  // null entry is ignored as well.
  if (index >= m_listData.size() || !m_listData[index]) return;
  const auto& item = *m_listData[index];
  auto web = std::make_shared<EmbeddedWebViewController>();
  web->setUrlAddress(item.cas.value_or(""));
  web->setTitle_name(item.name.value_or("") + "登陆");
  // Hands on the flag this page was opened with, so the platform's web login knows it too.
  web->setIsLoginForComment(m_isLoginForComment);
  if (auto nav = navigation_controller()) nav->push(web, true);
}
