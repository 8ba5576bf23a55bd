/*
 * Loads an interstitial for one pause entry, asks the caller's callback whether to present it, and
 * reports its showing and click. showAdInfo() stores the callback and starts the load; the
 * remaining steps run as the ad's delegate calls. The callback is asked when the load has
 * finished, not when it is requested, so the answer fits the screen at that moment.
 */
#include "app/UI/AdvtScreens/VmpTencentAdvtHandler.h"

#include "platform/PlatformLog.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Window.h"

std::shared_ptr<VmpTencentAdvtHandler> VmpTencentAdvtHandler::initWithAdInfo(
    std::shared_ptr<VmpTencentPauseAdInfo> info) {
  auto handler = std::make_shared<VmpTencentAdvtHandler>();
  handler->m_adInfo = std::move(info);
  // The reporter shares the handler's entry, so both work from the same monitors.
  handler->m_report.setAdInfo(handler->m_adInfo);
  return handler;
}

void VmpTencentAdvtHandler::showAdInfo(std::function<bool()> shouldShowAdBlock) {
  if (!shouldShowAdBlock || !m_adInfo) return;
  m_shouldShowAdBlock = std::move(shouldShowAdBlock);
  // A further call replaces the ad held so far.
  m_mobInterstitial = std::make_shared<platform::adsdk::InterstitialAd>(m_adInfo->appKey.value_or(""),
                                                                         m_adInfo->placementId.value_or(""));
  m_mobInterstitial->setDelegate(weak_from_this());
  m_mobInterstitial->setLocationEnabled(false);
  m_mobInterstitial->loadAd();
}

void VmpTencentAdvtHandler::interstitialSuccessToLoadAd(platform::adsdk::InterstitialAd& ad) {
  // Empty after reset(), which is how a load already under way is kept from being shown.
  if (!m_shouldShowAdBlock || !m_shouldShowAdBlock()) return;
  const auto window = platform::ui::Window::key_window();
  auto root = window ? window->root_view_controller() : nullptr;
  if (!root) return;
  // An ad presented from the root would compete with a screen already there, so that screen
  // presents it; only this one level is looked at.
  const auto presented = root->presented_view_controller();
  ad.presentFromRootViewController(presented ? presented : root);
}

void VmpTencentAdvtHandler::interstitialFailToLoadAd(platform::adsdk::InterstitialAd&, int code) {
  platform::PlatformLog::write("interstitialFail code:" + std::to_string(code));
}

void VmpTencentAdvtHandler::interstitialWillPresentScreen(platform::adsdk::InterstitialAd&) {
  platform::PlatformLog::write("interstitialWillPresentScreen");
  m_report.viewReport();
}

void VmpTencentAdvtHandler::interstitialClicked(platform::adsdk::InterstitialAd&) {
  platform::PlatformLog::write("interstitialClicked");
  m_report.clickReport();
}

void VmpTencentAdvtHandler::interstitialDidDismissScreen(platform::adsdk::InterstitialAd&) {
  platform::PlatformLog::write("interstitialDidDismissScreen");
  // The full-screen ad may have changed the bar; the application's own style comes back.
  platform::ui::StatusBar::set_style(kStatusBarStyleAfterAd);
}
