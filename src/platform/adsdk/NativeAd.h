#pragma once
// Stand-in of another outside network's native ads: a loader asks the
// network's server for the ads of an ad space and hands them to its
// delegate; each ad carries the network's "content" text (JSON chosen by the
// publisher: picture, title, description...) and reports its showing and
// clicks to the server. A click also tells the ad's delegate the
// interaction's parameters the server gave (for example "landing_type" and
// "landing_url"); the SDK asks the delegate whether it may show its landing
// page. Delegates are held weakly. Main thread; std::make_shared.

#include "platform/Value.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::adsdk {

class NativeAd;

class NativeAdDelegate {
public:
  virtual ~NativeAdDelegate() = default;
  virtual void nativeAdDidInteract(NativeAd& ad, const foundation::Dictionary& params) = 0;
  virtual void nativeAdWillLeaveApplication(NativeAd& ad) = 0;
  virtual bool nativeAdShouldShowLandingPage(NativeAd& ad) = 0;
};

class NativeAd : public std::enable_shared_from_this<NativeAd> {
public:
  NativeAd(std::string adspaceId, std::string key, std::string content, foundation::Dictionary interaction);
  const std::string& content() const { return m_content; }
  void setDelegate(std::weak_ptr<NativeAdDelegate> d) { m_delegate = std::move(d); }
  void reportShow();
  // A click at `point` of the ad's view (none: the stand-in takes no view).
  void reportClick(ui::Point point);

private:
  const std::string m_adspaceId;
  const std::string m_key;
  const std::string m_content;
  const foundation::Dictionary m_interaction;
  std::weak_ptr<NativeAdDelegate> m_delegate;
};

class NativeAdLoader;

class NativeAdLoaderDelegate {
public:
  virtual ~NativeAdLoaderDelegate() = default;
  virtual void nativeAdLoaderDidReceive(NativeAdLoader& loader, const std::vector<std::shared_ptr<NativeAd>>& ads) = 0;
  virtual void nativeAdLoaderDidFail(NativeAdLoader& loader, int code) = 0;
};

class NativeAdLoader : public std::enable_shared_from_this<NativeAdLoader> {
public:
  explicit NativeAdLoader(std::string adspaceId) : m_adspaceId(std::move(adspaceId)) {}
  void setDelegate(std::weak_ptr<NativeAdLoaderDelegate> d) { m_delegate = std::move(d); }
  void loadNativeAds();
  const std::string& adspaceId() const { return m_adspaceId; }

private:
  const std::string m_adspaceId;
  std::weak_ptr<NativeAdLoaderDelegate> m_delegate;
};

} // namespace platform::adsdk
