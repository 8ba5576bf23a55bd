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

} // namespace

std::shared_ptr<VMWatchHistoryViewController> VMShowWatchHistoryPopup(const pui::Rect& anchor) {
  auto root = VMRootViewController::sharedInstance();
  if (!root) return nullptr;
  // Its rows open media pages through the user centre's hooks.
  VMInstallUserCenterHooks();
  if (auto old = current()) old->callDestroy();
  auto popup = std::make_shared<VMWatchHistoryViewController>();
  popup->init();
  const pui::Rect screen = root->view()->bounds();
  const double pointerX = anchor.origin.x + anchor.size.width / 2;
  // The pointer sits under the button; the panel stays on the screen.
  const double left = std::clamp(pointerX - VMWatchHistoryViewController::kPointerOffset, kRightMargin,
                                 screen.size.width - VMWatchHistoryViewController::kPanelWidth - kRightMargin);
  popup->setPanelPlace(left, pointerX, anchor.origin.y + anchor.size.height);
  popup->view()->set_frame(screen);
  root->view()->add_subview(popup->view());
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
    VMShowWatchHistoryPopup(button.convert_rect_to(button.bounds(), root->view().get()));
  };
}
