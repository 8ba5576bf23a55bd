#pragma once
// The ad network's native pause ad (the pause entry that names the
// network's application key and placement): the network's SDK
// (platform::adsdk::PlacementNativeAd) loads one ad, whose picture is shown
// in a VmpPauseAdvtView over the paused film with the same size rules as the
// service's own pause ad. The controller reports the showing and the press
// through the entry's monitors and hands both to the SDK (impression, click:
// the SDK presents the ad's landing page, during which the play manager's
// movie observers are off). A failed load or the close button removes the
// ad. Each loadViewWithFrame() replaces what an earlier one loaded.
// Main thread; std::make_shared.

#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/UI/Player/VmpPauseAdvtView.h"
#include "platform/adsdk/PlacementNativeAd.h"

#include <memory>

class VmpPlayUICallBackProtocol;

class VmpNativePauseAdvtController : public platform::adsdk::PlacementNativeAdDelegate,
                                     public VmpPauseAdvtProtocol,
                                     public std::enable_shared_from_this<VmpNativePauseAdvtController> {
public:
  // Builds the (hidden) view with `frame` and loads an ad for `adInfo`;
  // `viewController` presents the SDK's landing pages.
  void loadViewWithFrame(const platform::ui::Rect& frame, std::shared_ptr<VmpTencentPauseAdInfo> adInfo,
                         std::weak_ptr<platform::ui::ViewController> viewController);
  void changeFrame(bool small);
  const std::shared_ptr<VmpPauseAdvtView>& view() const { return m_advtView; }
  // Takes the view off screen and drops the view, the SDK object and the ad.
  void removeAdvt();
  // Told of the showing and the press, when set.
  void setDelegate(std::weak_ptr<VmpPauseAdvtProtocol> d) { m_delegate = std::move(d); }
  void setPlayerManagerDelegate(std::weak_ptr<VmpPlayUICallBackProtocol> d) { m_playerManagerDelegate = std::move(d); }

  const std::shared_ptr<platform::adsdk::PlacementNativeAd>& nativeAd() const { return m_nativeAd; }
  const std::shared_ptr<platform::adsdk::NativeAdData>& currentAdData() const { return m_currentAdData; }

  // platform::adsdk::PlacementNativeAdDelegate
  void nativeAdSuccessToLoad(platform::adsdk::PlacementNativeAd& ad,
                             const std::vector<std::shared_ptr<platform::adsdk::NativeAdData>>& ads) override;
  void nativeAdFailToLoad(platform::adsdk::PlacementNativeAd& ad, int code) override;
  void nativeAdWillPresentScreen(platform::adsdk::PlacementNativeAd& ad) override;
  void nativeAdClosed(platform::adsdk::PlacementNativeAd& ad) override;
  void nativeAdApplicationWillEnterBackground(platform::adsdk::PlacementNativeAd&) override {}

  // VmpPauseAdvtProtocol
  void pauseAdvtShowed(VmpPauseAdvtView& view) override;
  void pauseAdvtPressed(VmpPauseAdvtView& view) override;
  void pauseAdvtClosed(VmpPauseAdvtView& view) override;

private:
  void dropNativeAd();

  std::shared_ptr<platform::adsdk::PlacementNativeAd> m_nativeAd;
  std::shared_ptr<platform::adsdk::NativeAdData> m_currentAdData;
  std::shared_ptr<VmpPauseAdvtView> m_advtView;
  VmpTencent_PauseAdReportManager m_reporter;
  std::weak_ptr<VmpPauseAdvtProtocol> m_delegate;
  std::weak_ptr<VmpPlayUICallBackProtocol> m_playerManagerDelegate;
};
