/*
 * Gives screens their shared set-up and routes their requests outwards. Navigation calls go to
 * hooks held by the shared VMPageNavigation, and cover calls go to VMAboutDefaultView, whose retry
 * callback comes back to the virtual retryButtonDown(). The covers need the screen to be owned by
 * a shared_ptr, since they take a weak reference to it.
 */
#include "app/UI/Widgets/VMBaseViewController.h"

#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/NavigationController.h"

// Runs after a derived screen's own destructor, so registrations left in the default centre last
// until then.
VMBaseViewController::~VMBaseViewController() {
  platform::foundation::NotificationCenter::default_center().remove_observer(this);
}

void VMBaseViewController::view_did_load() {
  ViewController::view_did_load();
  // The bar is tinted only on older systems, and only if the screen is already inside a navigation
  // controller when it loads.
  if (VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "7.0") >= 0)
    m_adjusts_insets = false;
  else if (auto nav = navigation_controller())
    nav->set_bar_tint_color(platform::ui::Color::white(224 / 255.0, 0.5));
}

void VMBaseViewController::pushModlePage(const std::shared_ptr<platform::ui::ViewController>& page, bool animated) {
  // With no hook installed the request is silently dropped; the same holds for the two calls
  // below.
  if (auto& push = VMPageNavigation::shared().pushModlePage) push(page, animated);
}

void VMBaseViewController::changeTabbarWithEntity(const std::shared_ptr<VMChannelListItemEntity>& entity) {
  if (auto& change = VMPageNavigation::shared().changeTabbarWithEntity) change(entity);
}

void VMBaseViewController::setIsloadingView(bool loading) {
  if (auto& mark = VMPageNavigation::shared().setIsloadingOrMovingRightView) mark(loading);
}

void VMBaseViewController::showDefaultViewWithView(platform::ui::View& view, std::int32_t imageType) {
  // Weak, so a cover still on display does not keep a closed screen alive; a late retry then does
  // nothing.
  std::weak_ptr<VMBaseViewController> weak = self<VMBaseViewController>();
  VMAboutDefaultView::showDefautViewOnView(view, imageType, [weak] {
    if (auto me = weak.lock()) me->retryButtonDown();
  });
}

void VMBaseViewController::showDefaultViewWithView(platform::ui::View& view, std::int32_t imageType, float distance) {
  std::weak_ptr<VMBaseViewController> weak = self<VMBaseViewController>();
  VMAboutDefaultView::showDefautViewOnView(
      view, imageType,
      [weak] {
        if (auto me = weak.lock()) me->retryButtonDown();
      },
      distance);
}

void VMBaseViewController::hideDefaultImage(platform::ui::View& view) { VMAboutDefaultView::hideCoverView(view); }

bool VMBaseViewController::coverViewIsShow(platform::ui::View& view) { return VMAboutDefaultView::coverViewIsShow(view); }
