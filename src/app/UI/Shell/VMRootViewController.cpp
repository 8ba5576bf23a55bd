/*
 * Switches full-screen tab pages inside the root page and opens the user centre, the search page
 * and pushed pages. A tab choice enters at switchTabBarDidSelectEntity(), which finds or makes the
 * tab's navigation stack, lets showView() bring it to the front and moveAppearanceTo() pass on the
 * appearance, then drops the other stacks. That order matters, because showView() sets the
 * m_selectedKey that removeOtherController() spares. Apart from the tabs, m_currentShowUIViewType
 * records what was opened by type, and popAnyOneToRootView() uses it to decide what to close
 * first.
 */
#include "app/UI/Shell/VMRootViewController.h"

#include <mutex>
#include <utility>

#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/Shell/VMUIPositionAndSize.h"
#include "app/UI/Shell/VMVelPrompt.h"
#include "app/Utility/VmpAppAuditService.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

// Guards the pointer only; the controller's own state has no lock and belongs to the main thread.
std::mutex g_root_view_controller_mutex;
std::shared_ptr<VMRootViewController> g_shared; // guarded by g_root_view_controller_mutex

VMChannelListItemEntity entity(const char* code, const char* name) {
  VMChannelListItemEntity e;
  e.code = code;
  e.name = name;
  return e;
}

// A missing field reads as an empty string, so the comparisons below treat absent and empty alike.
std::string text(const std::optional<std::string>& s) { return s.value_or(std::string()); }

const pui::Color kWarning = pui::Color::rgba(0.85, 0.2, 0.2);

} // namespace

VMPlaceholderPage::VMPlaceholderPage(std::string name, std::string caption)
    : m_name(std::move(name)), m_caption(std::move(caption)) {}

void VMPlaceholderPage::load_view() {
  // Drawn so that nobody mistakes it for a finished screen: a hatched grey
  // page naming the class that will stand here, the words "not built yet"
  // and what the page was opened for.
  const pui::Rect screen = VMUIPositionAndSize::defaultManager().screenRect();
  auto view = std::make_shared<pui::View>(screen);
  view->set_identifier("placeholder:" + m_name);
  view->set_background_color(pui::Color::white(0.93));
  const double w = screen.size.width;
  // Centred across the screen: at a width of 1024 the 600-point panel starts at 512 - 300 = 212.
  auto panel = std::make_shared<pui::View>(pui::Rect{w / 2 - 300, 240, 600, 200});
  panel->set_background_color(pui::Color::white());
  view->add_subview(panel);
  auto stripe = std::make_shared<pui::View>(pui::Rect{0, 0, 600, 8});
  stripe->set_background_color(kWarning);
  panel->add_subview(stripe);
  auto name = std::make_shared<pui::Label>(pui::Rect{0, 30, 600, 40}, m_name);
  name->set_text_alignment(pui::TextAlignment::kCenter);
  name->set_font(pui::Font::bold_system(24));
  panel->add_subview(name);
  auto notBuilt = std::make_shared<pui::Label>(pui::Rect{0, 85, 600, 30}, kNotBuiltText);
  notBuilt->set_text_alignment(pui::TextAlignment::kCenter);
  notBuilt->set_font(pui::Font::system(20));
  notBuilt->set_text_color(kWarning);
  panel->add_subview(notBuilt);
  if (!m_caption.empty()) {
    auto caption = std::make_shared<pui::Label>(pui::Rect{0, 135, 600, 30}, m_caption);
    caption->set_text_alignment(pui::TextAlignment::kCenter);
    caption->set_font(pui::Font::system(18));
    caption->set_text_color(pui::Color::white(0.4));
    panel->add_subview(caption);
  }
  m_back =
      std::make_shared<pui::Button>(pui::Rect{20, 30, 90, 40}, "返回", pui::ButtonType::kSystem);
  m_back->set_identifier("back");
  m_back->set_hidden(true);
  // The page owns the button and the button owns its action, so a strong capture would keep the
  // page alive for ever.
  std::weak_ptr<VMPlaceholderPage> weak =
      std::static_pointer_cast<VMPlaceholderPage>(shared_from_this());
  m_back->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    auto self = weak.lock();
    // Checked again at the time of the tap: the page pops only while it is on top with another
    // page beneath, so a late tap cannot take away some other page.
    auto nav = self ? self->navigation_controller() : nullptr;
    if (nav && nav->view_controllers().size() > 1 && nav->view_controllers().back() == self)
      nav->pop(true);
  });
  view->add_subview(m_back);
  set_view(view);
  // did_move_to_parent() can run before the view is loaded, when m_back is still null; this call
  // catches up on the state it could not set.
  updateBackButton();
}

void VMPlaceholderPage::did_move_to_parent(pui::ViewController*) { updateBackButton(); }

// In a stack of A with B on top, B gets the button and A does not, as there is nothing below A to
// return to.
void VMPlaceholderPage::updateBackButton() {
  auto nav = navigation_controller();
  const bool pushed =
      nav && nav->view_controllers().size() > 1 && nav->view_controllers().front().get() != this;
  if (m_back) m_back->set_hidden(!pushed);
}

std::shared_ptr<VMRootViewController> VMRootViewController::sharedInstance() {
  std::lock_guard lock(g_root_view_controller_mutex);
  if (!g_shared) {
    g_shared = std::make_shared<VMRootViewController>();
    // A weak capture, so the registered callback does not hold the controller after
    // releaseInstance().
    std::weak_ptr<VMRootViewController> weak = g_shared;
    pf::NotificationCenter::default_center().add_observer(weak, kChannelListLoadSuccess,
                                                          [weak](const pf::Notification&) {
                                                            if (auto self = weak.lock())
                                                              self->refreashTabBar();
                                                          });
  }
  return g_shared;
}

void VMRootViewController::releaseInstance() {
  // Declared outside the locked block so that removing the observer, and destroying the controller
  // if this is the last reference, happen after unlocking. std::mutex is not recursive: a call to
  // sharedInstance() from a destructor would deadlock under the lock. A later sharedInstance()
  // makes a new controller.
  std::shared_ptr<VMRootViewController> gone;
  {
    std::lock_guard lock(g_root_view_controller_mutex);
    gone.swap(g_shared);
  }
  if (gone) pf::NotificationCenter::default_center().remove_observer(gone.get());
}

void VMRootViewController::load_view() {
  set_view(std::make_shared<pui::View>(VMUIPositionAndSize::defaultManager().screenRect()));
}

void VMRootViewController::view_did_load() {
  if (auto nav = navigation_controller()) nav->set_navigation_bar_hidden(true);
  const pui::Rect screen = VMUIPositionAndSize::defaultManager().screenRect();
  view()->set_frame(screen);
  m_transitionView = std::make_shared<pui::View>(screen);
  m_transitionView->set_identifier("transitionView");
  view()->add_subview(m_transitionView);
  m_tabBar = VMUISwitchTabBar::make();
  // Added after the transition view, so the bar lies above the tab pages.
  view()->add_subview(m_tabBar);
  auto self = std::static_pointer_cast<VMRootViewController>(shared_from_this());
  // The pointer shares ownership with the page and points at its delegate base, so a weak copy of
  // it expires together with the page.
  m_tabBar->setDelegate(std::shared_ptr<SwitchTabBarDelegate>(self, self.get()));
  // Comes after the delegate and the transition view are set, so a selection reported while the
  // bar fills can already be shown.
  refreashTabBar();
}

// Before view_did_load() there is no bar, and the request is dropped, not kept for later.
void VMRootViewController::changeTabbarWithEntity(const VMChannelListItemEntity& entity) {
  if (m_tabBar) m_tabBar->setSelectedWithEntity(entity);
}

// Without a source the list becomes empty. A refresh before the view is loaded only stores the
// list; view_did_load() asks the source again.
void VMRootViewController::refreashTabBar() {
  m_tabbarDataArray = m_channels ? m_channels() : std::vector<VMChannelListItemEntity>{};
  if (m_tabBar) m_tabBar->refreshTabBarWithArray(m_tabbarDataArray);
}

std::shared_ptr<pui::ViewController>
VMRootViewController::makePage(const VMChannelListItemEntity& e, int row) const {
  // The factory may return null to decline an entity, which then gets a placeholder.
  if (m_factory) {
    if (auto page = m_factory(e, row)) return page;
  }
  const std::string code = text(e.code);
  // The order of the tests decides overlaps: the home code wins over a "web" template, but a
  // user-centre entity with that template gets the web page.
  if (code == kHomeCode)
    return std::make_shared<VMPlaceholderPage>("VmpHomePageViewController", "首页");
  if (text(e.templateType) == "web" || code == "agc") {
    return std::make_shared<VMPlaceholderPage>("VMChannelWebDetailController", text(e.name));
  }
  if (code == "personal")
    return std::make_shared<VMPlaceholderPage>("VmpHomePageViewController", text(e.name));
  if (code == kUserCenterCode) {
    return std::make_shared<VMPlaceholderPage>("VMUserCenterRootViewController",
                                               "个人中心 " + std::to_string(row));
  }
  return std::make_shared<VMPlaceholderPage>("VMChannelDetailController", text(e.name));
}

// Serves every tab, not only the user centre. The row counts only when the page is made: a stack
// already in the map is returned as it was left. Entities with the same code share one stack, and
// those without a code share the one under the empty key.
std::shared_ptr<pui::NavigationController>
VMRootViewController::getUserCenterControllerWithEntity(const VMChannelListItemEntity& e, int row) {
  const std::string code = text(e.code);
  if (auto it = m_controllerDic.find(code); it != m_controllerDic.end()) return it->second;
  auto nav = VMNavigationViewController::make(makePage(e, row));
  nav->set_navigation_bar_hidden(code == kUserCenterCode);
  nav->view()->set_frame(VMUIPositionAndSize::defaultManager().screenRect());
  m_controllerDic[code] = nav;
  return nav;
}

void VMRootViewController::switchTabBarDidSelectEntity(const VMChannelListItemEntity& e) {
  m_isUserCenterOpened = text(e.code) == kUserCenterCode;
  m_currentChannelTitle = text(e.name);
  VMVelPrompt::sharedInstance()->hidePromptWithType(0);
  displayChannelViewWithEntity(e);
  // Has to follow the display call. Going from "homePage" to "news", the key is "news" by now and
  // the home stack is dropped; run earlier, it would spare the home stack and both would stay.
  removeOtherController();
}

void VMRootViewController::displayChannelViewWithEntity(const VMChannelListItemEntity& e) {
  showView(getUserCenterControllerWithEntity(e, 0), text(e.code));
}

void VMRootViewController::showView(const std::shared_ptr<pui::ViewController>& controller,
                                    const std::string& code) {
  if (!controller || !m_transitionView) return;
  // Choosing the shown tab again pops it to its root. The test for subviews is needed because
  // m_selectedKey starts as the home code: without it the first home page would count as already
  // shown and never be added.
  if (m_selectedKey == code && !m_transitionView->subviews().empty()) {
    if (auto nav = std::dynamic_pointer_cast<pui::NavigationController>(controller))
      nav->pop_to_root(false);
    return;
  }
  m_selectedKey = code;
  // The old pages are only hidden here; taking them out of the view is left to
  // removeOtherController().
  for (const auto& v : m_transitionView->subviews())
    v->set_hidden(true);
  auto v = controller->view();
  v->set_hidden(false);
  v->set_frame(m_transitionView->frame());
  if (v->superview() == m_transitionView) {
    m_transitionView->bring_subview_to_front(*v);
  } else {
    m_transitionView->add_subview(v);
  }
  // Runs last, so the new page's view is in place, visible and sized when its appearance callbacks
  // come.
  moveAppearanceTo(controller);
}

bool VMRootViewController::onScreen() const {
  return appearance() == pui::Appearance::kAppeared || appearance() == pui::Appearance::kAppearing;
}

void VMRootViewController::moveAppearanceTo(const std::shared_ptr<pui::ViewController>& page) {
  // Keeps a page that already has the appearance from being told twice.
  if (page == m_shownPage) return;
  // Recorded even while the root page is off screen; view_will_appear() then forwards to the page
  // chosen in the meantime.
  auto old = std::exchange(m_shownPage, page);
  if (!onScreen()) return;
  // While the root page is still appearing, the new page is only told that its transition begins.
  const bool settled = appearance() == pui::Appearance::kAppeared;
  if (old) old->begin_appearance_transition(false, false);
  if (page) page->begin_appearance_transition(true, false);
  if (!settled) return; // the root page's own end of transition ends them
  if (old) old->end_appearance_transition();
  if (page) page->end_appearance_transition();
}

// This and the next three overrides work in pairs: the "will" call begins the shown page's
// transition and the "did" call ends it. With no tab shown yet, nothing is forwarded.
void VMRootViewController::view_will_appear(bool animated) {
  pui::ViewController::view_will_appear(animated);
  if (m_shownPage) m_shownPage->begin_appearance_transition(true, animated);
}

void VMRootViewController::view_did_appear(bool animated) {
  pui::ViewController::view_did_appear(animated);
  // Also ends the transition that moveAppearanceTo() began for a page chosen while the root page
  // was appearing.
  if (m_shownPage) m_shownPage->end_appearance_transition();
}

void VMRootViewController::view_will_disappear(bool animated) {
  pui::ViewController::view_will_disappear(animated);
  if (m_shownPage) m_shownPage->begin_appearance_transition(false, animated);
}

void VMRootViewController::view_did_disappear(bool animated) {
  pui::ViewController::view_did_disappear(animated);
  if (m_shownPage) m_shownPage->end_appearance_transition();
}

void VMRootViewController::removeOtherController() {
  for (auto it = m_controllerDic.begin(); it != m_controllerDic.end();) {
    if (it->first == m_selectedKey) {
      ++it;
      continue;
    }
    // Gives up the appearance before the view is taken out, so the page gets its disappearance
    // calls while still in the hierarchy.
    if (it->second == m_shownPage) moveAppearanceTo(nullptr);
    it->second->view()->remove_from_superview();
    // erase() returns the next iterator; advancing the erased one would be undefined.
    it = m_controllerDic.erase(it);
  }
}

// m_selectedKey stays as it is. Once the transition view is empty, showView() treats even that
// same code as new and adds its page again.
void VMRootViewController::removeAllController() {
  moveAppearanceTo(nullptr);
  for (auto& [code, nav] : m_controllerDic)
    nav->view()->remove_from_superview();
  m_controllerDic.clear();
}

void VMRootViewController::navigateToUserCenter(int row) {
  if (m_tabBar) m_tabBar->hadNavigateToUserCenter();
  const auto e = entity(kUserCenterCode, "个人中心");
  if (m_isUserCenterOpened) {
    // The open user centre selects the row of the page asked for: posting
    // the downloads row whatever was asked made a history tap (type 2)
    // open the downloads page while the centre was shown.
    const int menuRow =
        VMUserCenterRowForType(row, VmpAppAuditService::sharedInstance()->auditIsOpened());
    pf::NotificationCenter::default_center().post(
        kMenuTapped, pf::Value(pf::Dictionary{{"section", 0}, {"row", menuRow}}));
    return;
  }
  // A centre that is not open yet takes the row through makePage(), whereas an open one is told by
  // the notification above.
  showView(getUserCenterControllerWithEntity(e, row), kUserCenterCode);
  removeOtherController();
  // Set here because this path does not pass through switchTabBarDidSelectEntity(), which keeps
  // the flag for tab choices.
  m_isUserCenterOpened = true;
}

// The type is not the number handed on: type 1 passes 3, type 2 passes 1 and type 4 passes 2. An
// open user centre then maps that number to a menu row, so a change here affects both steps.
void VMRootViewController::OpenViewWithType(int type) {
  m_isloadingOrMovingRightView = true;
  switch (type) {
  case 1:
    navigateToUserCenter(3);
    break;
  case 2:
    navigateToUserCenter(1);
    break;
  case 4:
    navigateToUserCenter(2);
    break;
  case 5: {
    // The factory is asked with a made-up code that no branch of makePage() knows; a null answer
    // falls back to the placeholder.
    auto page = m_factory ? m_factory(entity("__search__", "搜索"), 0)
                          : nullptr; // the shell's search screen
    auto search = VMNavigationViewController::make(
        page ? page : std::make_shared<VMPlaceholderPage>("VmpSearchViewController", "搜索"));
    search->view()->set_frame(VMUIPositionAndSize::defaultManager().screenRect());
    // Goes into the root view, above the tab bar, not into the transition view. The stack is kept
    // in m_searchNav outside m_controllerDic, so dropping tab stacks leaves it alone.
    view()->add_subview(search->view());
    // The search page fades in over everything.
    pui::Animator::perform_without_animation([&] { search->view()->set_alpha(0); });
    // Alpha was set to 0 outside any animation, so the fade has a fixed start and runs from 0 to 1
    // in 0.25 s.
    pui::Animator::animate(kSearchFadeSeconds, [&] { search->view()->set_alpha(1); });
    m_searchNav = search;
    m_isloadingOrMovingRightView = false;
    break;
  }
  default:
    break;
  }
  m_currentShowUIViewType = type;
}

void VMRootViewController::CloseViewWithType(int type) {
  if (type == 1 || type == 2 || type == 4) {
    // The page hears vmCloseView() first and callDestroy() second, the latter from
    // setCurrentShowController().
    if (m_currentShowController) m_currentShowController->vmCloseView();
    setCurrentShowController(nullptr);
    // No right-side page is ever shown for these types; the recorded type is
    // cleared so that the next popAnyOneToRootView pops the page navigation
    // again instead of closing nothing for ever.
    m_currentShowUIViewType = 0;
  } else if (type == 5) {
    if (m_searchNav) m_searchNav->view()->remove_from_superview();
    m_searchNav.reset();
    m_currentShowUIViewType = 0;
  }
}

void VMRootViewController::setCurrentShownUIViewType(int type) {
  if (type == 0 && m_currentShowController) {
    // Asking for view() would load a page that was never displayed just to remove it, hence the
    // check.
    if (m_currentShowController->is_view_loaded())
      m_currentShowController->view()->remove_from_superview();
    setCurrentShowController(nullptr);
  }
  m_currentShowUIViewType = type;
}

void VMRootViewController::setCurrentShowController(
    std::shared_ptr<VMBaseViewController> controller) {
  // The old page is still held during callDestroy(); its reference is dropped by the assignment
  // after it.
  if (m_currentShowController) m_currentShowController->callDestroy();
  m_currentShowController = std::move(controller);
}

void VMRootViewController::popAnyOneToRootView() {
  // One call undoes one level: with type 5 recorded, the first call closes the search page and
  // resets the type to 0, and the next pops the page navigation.
  if (m_currentShowUIViewType != 0) {
    CloseViewWithType(m_currentShowUIViewType);
  } else if (auto nav = navigation_controller()) {
    nav->pop_to_root(false);
  }
}

void VMRootViewController::pushModlePage(const std::shared_ptr<pui::ViewController>& controller,
                                         bool animated) {
  // Pushes onto the navigation that holds the root page, not onto the shown tab's own stack, so
  // the new page replaces the tab bar on screen too. Without a navigation controller nothing
  // happens.
  if (auto nav = navigation_controller()) nav->push(controller, animated);
}

bool VMRootViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  return orientation == 3 || orientation == 4;
}
