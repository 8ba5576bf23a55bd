#include "app/UI/Shell/VMWatchHistoryPopup.h"

#include "app/UI/Home/VmpHomePageNavigationBar.h"
#include "app/UI/PersonCenter/VMWatchHistoryViewController.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMUserCenterPages.h"
#include "platform/ui/Button.h"

#include <algorithm>

namespace pui = platform::ui;

namespace {

constexpr std::int32_t kOpenHistory = 2;
// The panel keeps this far from the screen's right edge.
constexpr double kRightMargin = 10;

std::shared_ptr<VMWatchHistoryViewController>& current() {
  static std::shared_ptr<VMWatchHistoryViewController> s_popup;
  return s_popup;
}

// The pop-up lies on the shown tab's page (the root view's child that holds
// the opening control), so the tab bar above that page still takes taps and
// a switch of tab takes the pop-up away with the page; without such a page,
// on the root view. The page's part above the tab bar is the pop-up's.
std::shared_ptr<pui::View> popupHost(const pui::View& root,
                                     const std::shared_ptr<pui::View>& control) {
  std::shared_ptr<pui::View> host;
  for (auto v = control; v && v.get() != &root; v = v->superview()) {
    const auto parent = v->superview();
    if (parent && parent->superview().get() == &root) host = v;
  }
  return host;
}

double tabBarTop(const pui::View& root) {
  const pui::Rect bounds = root.bounds();
  double top = bounds.size.height;
  for (const auto& v : root.subviews()) {
    const pui::Rect f = v->frame();
    if (!v->hidden() && f.origin.y > 0 && f.size.width >= bounds.size.width &&
        f.origin.y + f.size.height >= bounds.size.height)
      top = std::min(top, f.origin.y);
  }
  return top;
}

} // namespace

std::shared_ptr<VMWatchHistoryViewController>
VMShowWatchHistoryPopup(const pui::Rect& anchor, const std::shared_ptr<pui::View>& control) {
  auto root = VMRootViewController::sharedInstance();
  if (!root) return nullptr;
  // Its rows open media pages through the user centre's hooks.
  VMInstallUserCenterHooks();
  if (auto old = current()) old->callDestroy();
  auto popup = std::make_shared<VMWatchHistoryViewController>();
  popup->init();
  const auto host = popupHost(*root->view(), control);
  const auto& parent = host ? host : root->view();
  const pui::Rect place = root->view()->convert_rect_to(anchor, parent.get());
  pui::Rect screen = parent->bounds();
  if (host)
    screen.size.height =
        std::min(screen.size.height, tabBarTop(*root->view()) - host->frame().origin.y);
  const double pointerX = place.origin.x + place.size.width / 2;
  // The pointer sits under the button; the panel stays on the screen.
  const double left =
      std::clamp(pointerX - VMWatchHistoryViewController::kPointerOffset, kRightMargin,
                 screen.size.width - VMWatchHistoryViewController::kPanelWidth - kRightMargin);
  popup->setPanelPlace(left, pointerX, place.origin.y + place.size.height);
  popup->view()->set_frame(screen);
  parent->add_subview(popup->view());
  current() = popup;
  return popup;
}

void VMInstallWatchHistoryPopup() {
  static bool chained = false;
  if (chained) return;
  chained = true;
  auto& open = VmpHomePageNavigationBar::hooks().openRightView;
  open = [earlier = open](std::int32_t type, pui::Button& button) {
    if (type != kOpenHistory) {
      if (earlier) earlier(type, button);
      return;
    }
    auto root = VMRootViewController::sharedInstance();
    if (!root) return;
    VMShowWatchHistoryPopup(button.convert_rect_to(button.bounds(), root->view().get()),
                            std::static_pointer_cast<pui::View>(button.shared_from_this()));
  };
}
