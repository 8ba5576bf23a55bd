/*
 * Connects the shell to the pages shown in its tabs, mostly by filling in hook tables that those
 * pages call back through. A tab entity's code picks the page, and the hooks a home-type page
 * relies on are set just before that page is built. The hooks capture no shell object: each looks
 * up its singleton when called, so a root controller replaced later is still found. The navigation
 * bar and store prompt installers are separate, and building a page does not run them.
 */
#include "app/UI/Shell/VMAppPages.h"

#include "app/CommonService/VMChannelMainController.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/UI/AdvtScreens/VmpHomeFocusAdFeed.h"
#include "app/UI/Channel/VmpHomePageClicks.h"
#include "app/UI/Home/VmpHomePageNavigationBar.h"
#include "app/UI/Home/VmpHomePageViewController.h"
#include "app/UI/Player/VmpItemPlayPanel.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Shell/VMChannelPages.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMUIPositionAndSize.h"
#include "app/UI/Shell/VMUserCenterPages.h"
#include "app/UI/Shell/VMVelPrompt.h"
#include "app/UI/Widgets/VMAlertView.h"
#include "app/UI/Widgets/VMNetDisabledPrompt.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "platform/Queue.h"

namespace pui = platform::ui;

namespace {

// An absent code reads as empty text, so the comparisons in VMMakeTabPage need no null check.
std::string app_pages_text(const std::optional<std::string>& s) {
  return s.value_or(std::string());
}

} // namespace

// The code is tested before the template: "personal" gives a home-type page of type 1 whatever its
// template, while "tv" matches no case and goes to VMMakeChannelPage. Only the user centre uses
// row.
std::shared_ptr<pui::ViewController> VMMakeTabPage(const VMChannelListItemEntity& entity, int row) {
  const std::string code = app_pages_text(entity.code);
  if (code == VMRootViewController::kUserCenterCode) return VMMakeUserCenterPage(row);
  std::uint32_t type = 0;
  if (code == VMRootViewController::kHomeCode) {
    type = 0;
  } else if (code == "personal") {
    type = 1;
  } else {
    return VMMakeChannelPage(entity);
  }
  VMInstallHomePageHooks();
  auto page = std::make_shared<VmpHomePageViewController>(type);
  // The banner's picture ads only: the focus-video and feed placements are
  // for pages that ask for them, and the home page does not.
  if (type == 0) VmpHomeFocusAdFeed::attach(page);
  VMInstallChannelHooks();
  VmpHomePageClicks::attach(page);
  return page;
}

// Null entries are dropped, so positions can shift: A, null, B comes out as A, B, with B at index
// 1.
std::vector<VMChannelListItemEntity> VMChannelListForTabs() {
  std::vector<VMChannelListItemEntity> out;
  for (const auto& item : VMChannelMainController::shareInstance()->getChannelListDataArray()) {
    if (item) out.push_back(*item);
  }
  return out;
}

void VMInstallHomePageHooks() {
  auto& hooks = VmpHomePageViewController::hooks();
  hooks.showPrompt = [](std::int32_t type) {
    VMVelPrompt::sharedInstance()->showPromptWithType(type);
  };
  hooks.hidePrompt = [](std::int32_t type) {
    VMVelPrompt::sharedInstance()->hidePromptWithType(type);
  };
  hooks.tableViewTopDistance = [] {
    return VMUIPositionAndSize::defaultManager().tableViewTopDistance();
  };
  // The no-network and cellular toasts the home page starts; the no-network
  // one is held back while a film plays in full screen.
  auto& net = VMNetDisabledPrompt::hooks();
  net.showPrompt = [](std::int32_t type) {
    VMVelPrompt::sharedInstance()->showPromptWithType(type);
  };
  net.isFullScreen = [] { return VmpPlayManager::sharedInstance()->isFullScreen(); };
}

void VMInstallHomeNavigationBarHooks() {
  auto& hooks = VmpHomePageNavigationBar::hooks();
  // Without this flag a second call would wrap the wrapper again. Handlers to be kept must be set
  // before the first call, which is when the earlier one is captured.
  static bool chained = false;
  if (!chained) {
    chained = true;
    hooks.openRightView = [earlier = hooks.openRightView](std::int32_t type, pui::Button& button) {
      // 1: the downloads row, 4: the favourites row of the user centre.
      if (type == 1 || type == 4) {
        // With no root controller the tap is dropped, not handed to the earlier handler.
        if (auto root = VMRootViewController::sharedInstance()) root->OpenViewWithType(type);
      } else if (earlier) {
        earlier(type, button);
      }
    };
  }
  hooks.currentChannelTitle = [] {
    auto root = VMRootViewController::sharedInstance();
    return root ? root->getCurrentChannelTitle() : std::string();
  };
  hooks.downloadTaskNums = [] {
    return VmpDownloadTaskManager::sharedInstance()->downloadTaskNums();
  };
}

void VMInstallStoreUnavailablePrompt() {
  platform::foundation::Application::shared().set_unanswered_url_handler([](const std::string&) {
    // Queued, so the alert is built after the handler has returned, with the screen size read at
    // that moment.
    platform::dispatch::main_queue()->async([] {
      const pui::Rect screen = VMUIPositionAndSize::defaultManager().screenRect();
      VMAlertView::create(kVMStoreUnavailableTitle, kVMStoreUnavailableMessage, nullptr, "确定",
                          std::nullopt, screen.size, 0)
          ->show();
    });
  });
}
