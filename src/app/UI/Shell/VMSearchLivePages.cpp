/*
 * Fills in the hooks through which the search, live and scan screens reach the shell, and makes
 * the pages the shell opens from them. Each hook is a closure that finds the shared root
 * controller or prompt when it is called, so installing creates neither of them. Prompts go to the
 * shared prompt object and new pages are pushed on the root controller. The functions at the end
 * hand out concrete pages as plain view controllers, so callers need not know their classes.
 */
#include "app/UI/Shell/VMSearchLivePages.h"

#include "app/UI/Home/VmpHomePageNavigationBar.h"
#include "app/UI/LiveTV/VmpLiveRecommendViewController.h"
#include "app/UI/LiveTV/VmpViewControllerLiveMeida.h"
#include "app/UI/Player/VmpItemPlayPanel.h"
#include "app/UI/Scan/VMScanViewController.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Search/VmpSearchViewController.h"
#include "app/UI/Shell/VMAdScreenHooks.h"
#include "app/UI/Shell/VMMediaPages.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMVelPrompt.h"
#include "platform/Application.h"

namespace pui = platform::ui;

void VMInstallSearchLiveServices() {
  // "velmorin://scan" opens the QR scanner (the settings page has no row for it).
  platform::foundation::Application::shared().set_incoming_url_handler([](const std::string& url) {
    // The whole address is compared, so one with anything added after "scan" is refused too. False
    // tells the application that the address was not handled.
    if (url != "velmorin://scan" && url != "velmorin:scan") return false;
    VMRootViewController::sharedInstance()->pushModlePage(std::make_shared<VMScanViewController>(),
                                                          true);
    return true;
  });
  // The navigation bar's search button opens the search screen over the root view.
  static bool chained = false;
  // The other hooks are simply overwritten by a second call, but this one wraps the hook it finds.
  // Without the flag each call would add one more layer around it.
  if (!chained) {
    chained = true;
    auto& open = VmpHomePageNavigationBar::hooks().openRightView;
    // The capture copies the earlier hook before the assignment replaces it. Type 5 is taken here,
    // and other types go on to the earlier hook if there was one.
    open = [earlier = open](std::int32_t type, pui::Button& button) {
      if (type == 5) { // the search screen
        VMRootViewController::sharedInstance()->OpenViewWithType(type);
      } else if (earlier) {
        earlier(type, button);
      }
    };
  }
  // A web item of the live carousel opens the ad web page, hidden while the
  // application is in the background.
  VmpLiveRecommendViewController::showWebPage() = [](const std::string& url) {
    VMShowAdvtWebPage(url, true);
  };
  auto& s = VmpScreenServices::shared();
  s.showPrompt = [](std::int32_t type, const std::string& text, std::shared_ptr<pui::View> on) {
    VMPromptSubInfo info;
    // With an empty text the info keeps its default value, so no empty string is handed to the
    // prompt.
    if (!text.empty()) info = text;
    if (on) {
      VMVelPrompt::sharedInstance()->showPromptWithType(type, info, std::move(on));
    } else {
      VMVelPrompt::sharedInstance()->showPromptWithType(type, info);
    }
  };
  s.hidePrompt = [](std::int32_t type) { VMVelPrompt::sharedInstance()->hidePromptWithType(type); };
  s.showWaitingPromptFor = [](std::shared_ptr<pui::View> on, double seconds, float offset) {
    // Without a view nothing is shown; unlike showPrompt, this does not fall back to the call that
    // takes no view.
    if (on)
      VMVelPrompt::sharedInstance()->showPromptWithType(0, seconds, {}, std::move(on), offset);
  };
  s.showPromptWithOffset = [](std::int32_t type, pui::Point offset) {
    VMVelPrompt::sharedInstance()->showPromptWithType(type, VMPromptSubInfo(offset));
  };
  s.showPromptOnView = [](std::int32_t type, std::shared_ptr<pui::View> on, float offset) {
    VMVelPrompt::sharedInstance()->showPromptWithType(type, {}, std::move(on), offset);
  };
  s.pushPage = [](const VmpScreenServices::PagePtr& page) {
    VMRootViewController::sharedInstance()->pushModlePage(page, true);
  };
  // A search result or a live page's link opens the media page on the item,
  // primed with its name until the profile arrives.
  s.makeMediaPage = [](const std::string& mid, const std::string& word, const std::string& name,
                       const std::string& vv,
                       const std::string& position) -> VmpScreenServices::PagePtr {
    // Callers give plain strings, where empty means not given. Only vv and position are turned
    // into an absent value this way; mid, word and name are passed as they come.
    const auto opt = [](const std::string& t) {
      return t.empty() ? std::nullopt : std::optional<std::string>(t);
    };
    return VMOpenMediaPage(mid, word, std::nullopt, name, std::nullopt, opt(vv), opt(position));
  };
}

std::shared_ptr<pui::ViewController> VMMakeSearchPage() {
  return std::make_shared<VmpSearchViewController>();
}

std::shared_ptr<pui::ViewController> VMMakeLiveMediaPage(const std::string& liveId,
                                                         const std::string& liveName,
                                                         const std::optional<std::string>& channelId) {
  return std::make_shared<VmpViewControllerLiveMeida>(liveId, liveName, channelId);
}

// A null page or one of another class fails the cast, and the call then does nothing.
void VMQuitLiveMediaPage(const std::shared_ptr<pui::ViewController>& page) {
  if (auto live = std::dynamic_pointer_cast<VmpViewControllerLiveMeida>(page)) live->quitPage();
}
