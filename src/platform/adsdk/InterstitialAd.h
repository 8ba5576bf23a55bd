#pragma once
// Stand-in of one outside network's interstitial ad: loads the ad of an
// application key and placement from the network's server, and presents it
// as a plain full-screen ad page (the ad's picture, a close button) over a
// view controller. The delegate (held weakly) hears: loaded, failed with an
// error code, will present, clicked (a tap on the picture) and dismissed
// (the close button). Reports of the showing and the click go to the
// server. Main thread; std::make_shared.

#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

namespace platform::adsdk {

class InterstitialAd;

class InterstitialAdDelegate {
public:
  virtual ~InterstitialAdDelegate() = default;
  virtual void interstitialSuccessToLoadAd(InterstitialAd& ad) = 0;
  virtual void interstitialFailToLoadAd(InterstitialAd& ad, int code) = 0;
  virtual void interstitialWillPresentScreen(InterstitialAd& ad) = 0;
  virtual void interstitialClicked(InterstitialAd& ad) = 0;
  virtual void interstitialDidDismissScreen(InterstitialAd& ad) = 0;
};

class InterstitialAd : public std::enable_shared_from_this<InterstitialAd> {
public:
  InterstitialAd(std::string appKey, std::string placementId);

  void setDelegate(std::weak_ptr<InterstitialAdDelegate> d) { m_delegate = std::move(d); }
  // The SDK may read the device's location; the stand-in only keeps the switch.
  void setLocationEnabled(bool on) { m_locationEnabled = on; }
  bool locationEnabled() const { return m_locationEnabled; }
  void loadAd();
  bool isReady() const { return !m_image.empty(); }
  // Presents the loaded ad over `from`; false when not loaded or refused.
  bool presentFromRootViewController(const std::shared_ptr<ui::ViewController>& from);

  const std::string& placementId() const { return m_placementId; }
  const std::string& imageUrl() const { return m_image; }
  // What the ad page's picture and close button do (the page calls them).
  void pageTapped();
  void pageClosed();

private:
  std::shared_ptr<InterstitialAdDelegate> delegate() const { return m_delegate.lock(); }

  const std::string m_appKey;
  const std::string m_placementId;
  std::weak_ptr<InterstitialAdDelegate> m_delegate;
  bool m_locationEnabled = true;
  std::string m_image;
  std::weak_ptr<ui::ViewController> m_page;
};

} // namespace platform::adsdk
