#pragma once
// Stand-in of the interstitial network's native ads (the same network as
// InterstitialAd: an application key and a placement id): loads ads of a
// placement from the network's server and hands their data to the delegate;
// the publisher draws each ad in a view of its own, registers the ad's
// impression on that view and hands the ad's clicks to the SDK, which
// reports them and presents the ad's landing page over the view controller
// it was given (a web page with a close button). The delegate (held
// weakly) hears: loaded with the ads, failed with an error code, the
// landing page about to show, the landing page closed, and the application
// going to the background from the page. Main thread; std::make_shared.
//
// Server: GET <server>/sdk/nativead/<placement>?app=<key>&count=<n> answers
// {"ads": [{"img": URL, "title": TEXT, "desc": TEXT, "landing": URL}]};
// reports: <server>/sdk/report/nativeshow/<placement> and .../nativeclick/...

#include "platform/Value.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::adsdk {

// One loaded ad: the properties the server gave ("img", "title", "desc",
// "landing").
class NativeAdData {
public:
  explicit NativeAdData(foundation::Dictionary properties) : m_properties(std::move(properties)) {}
  // The text property `key`, or "" when missing or not text.
  std::string property(const std::string& key) const;
  const foundation::Dictionary& properties() const { return m_properties; }

private:
  const foundation::Dictionary m_properties;
};

class PlacementNativeAd;

class PlacementNativeAdDelegate {
public:
  virtual ~PlacementNativeAdDelegate() = default;
  virtual void nativeAdSuccessToLoad(PlacementNativeAd& ad, const std::vector<std::shared_ptr<NativeAdData>>& ads) = 0;
  virtual void nativeAdFailToLoad(PlacementNativeAd& ad, int code) = 0;
  virtual void nativeAdWillPresentScreen(PlacementNativeAd& ad) = 0;
  virtual void nativeAdClosed(PlacementNativeAd& ad) = 0;
  virtual void nativeAdApplicationWillEnterBackground(PlacementNativeAd& ad) = 0;
};

class PlacementNativeAd : public std::enable_shared_from_this<PlacementNativeAd> {
public:
  PlacementNativeAd(std::string appKey, std::string placementId);

  void setDelegate(std::weak_ptr<PlacementNativeAdDelegate> d) { m_delegate = std::move(d); }
  // The controller that presents the landing pages (held weakly).
  void setController(std::weak_ptr<ui::ViewController> controller) { m_controller = std::move(controller); }
  // Asks for up to `count` ads; one answer to the delegate per call.
  void loadAd(int count);
  // The ad is on screen in `view`: its impression is reported once per view.
  void attachAd(const std::shared_ptr<NativeAdData>& data, const std::shared_ptr<ui::View>& view);
  // A click on the ad: reported, and its landing page presented when it has
  // one and a controller to present from.
  void clickAd(const std::shared_ptr<NativeAdData>& data);
  // The application goes to the background (the application shell calls
  // this): the delegate hears it while a landing page shows.
  void applicationWillEnterBackground();

  const std::string& placementId() const { return m_placementId; }
  // Whether a landing page is on screen.
  bool presentingPage() const { return !m_page.expired(); }
  // The page's close button (the page calls it).
  void pageClosed();

private:
  std::shared_ptr<PlacementNativeAdDelegate> delegate() const { return m_delegate.lock(); }

  const std::string m_appKey;
  const std::string m_placementId;
  std::weak_ptr<PlacementNativeAdDelegate> m_delegate;
  std::weak_ptr<ui::ViewController> m_controller;
  std::weak_ptr<ui::View> m_impressionView;
  std::weak_ptr<ui::ViewController> m_page;
};

} // namespace platform::adsdk
