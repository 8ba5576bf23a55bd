#pragma once
// Shows an outside network's full-screen interstitial ad for that network's
// pause entry (VmpTencentPauseAdInfo), loaded by the network's SDK
// (platform::adsdk::InterstitialAd): once loaded, the caller's callback
// decides whether it is presented now (over what the window's root presents,
// or the root itself). The showing and the click are reported through the
// entry's monitors. reset() drops the callback, so a later load is not shown.
// Dismissing it sets the status bar's style 2. No screen creates it yet; it is
// complete for a caller that adopts it.
// Main thread; std::make_shared through initWithAdInfo().

#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "platform/adsdk/InterstitialAd.h"

#include <functional>
#include <memory>

class VmpTencentAdvtHandler : public platform::adsdk::InterstitialAdDelegate,
                                   public std::enable_shared_from_this<VmpTencentAdvtHandler> {
public:
  // The status bar's style once the ad is dismissed (the black opaque bar).
  static constexpr int kStatusBarStyleAfterAd = 2;
  static std::shared_ptr<VmpTencentAdvtHandler> initWithAdInfo(std::shared_ptr<VmpTencentPauseAdInfo> info);

  // Loads an interstitial for the entry; nothing for an empty callback.
  void showAdInfo(std::function<bool()> shouldShowAdBlock);
  void reset() { m_shouldShowAdBlock = nullptr; }
  const std::shared_ptr<platform::adsdk::InterstitialAd>& mobInterstitial() const { return m_mobInterstitial; }

  void interstitialSuccessToLoadAd(platform::adsdk::InterstitialAd& ad) override;
  void interstitialFailToLoadAd(platform::adsdk::InterstitialAd& ad, int code) override;
  void interstitialWillPresentScreen(platform::adsdk::InterstitialAd& ad) override;
  void interstitialClicked(platform::adsdk::InterstitialAd& ad) override;
  void interstitialDidDismissScreen(platform::adsdk::InterstitialAd& ad) override;

private:
  std::shared_ptr<VmpTencentPauseAdInfo> m_adInfo;
  std::shared_ptr<platform::adsdk::InterstitialAd> m_mobInterstitial;
  VmpTencent_PauseAdReportManager m_report;
  std::function<bool()> m_shouldShowAdBlock;
};
