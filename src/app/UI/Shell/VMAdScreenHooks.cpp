/*
 * Connects the ad screens' hook object to the application's network monitor, prompt, player, web
 * page and browser. The hooks capture nothing and look their targets up when called, so a second
 * installation just assigns the same functions again.
 */
#include "app/UI/Shell/VMAdScreenHooks.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/UI/AdvtScreens/VmpAdScreenHooks.h"
#include "app/UI/Player/VMAdvtWebViewController.h"
#include "app/UI/Player/VmpImplAdClick.h"
#include "app/UI/Shell/VMVelPrompt.h"

void VMInstallAdScreenHooks() {
  auto& h = VmpAdScreenHooks::shared();
  h.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
  h.showNoNetworkPrompt = [] { VMVelPrompt::sharedInstance()->showPromptWithType(2); };
  h.openPlayer = [](const std::string& link, const std::string& title) {
    return VmpImplAdClick::openPlayer(link, title);
  };
  h.openInnerWeb = [](const std::string& link, bool hideInBackground) {
    return VMShowAdvtWebPage(link, hideInBackground);
  };
  h.showInSafari = [](const std::string& link) { return VmpImplAdClick::showInSafari(link); };
}

bool VMShowAdvtWebPage(const std::string& link, bool hideInBackground) {
  auto page = VMAdvtWebViewController::webViewControllerWithType(0);
  // The page gets its background rule and its link before it is shown.
  page->setHiddenWhenEnterBackground(hideInBackground);
  page->setAdvtUrl(link);
  return page->showAdvtWebView();
}
