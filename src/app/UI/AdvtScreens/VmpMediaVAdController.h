#pragma once
// Loads an outside network's native ad for an ad space through the
// network's SDK (platform::adsdk::NativeAdLoader) and hands its picture
// address, title and description (from the ad's JSON "content": "contentimg",
// "title", "desc") to the delegate; forwards the showing and clicks to the
// SDK and passes in-app landing addresses on. A failed load or an empty list
// tells nothing. No screen creates it yet. Main thread; std::make_shared
// through initWithAdspaceId().

#include "platform/adsdk/NativeAd.h"

#include <memory>
#include <optional>
#include <string>

class VmpMediaVAdControllerDelegate {
public:
  virtual ~VmpMediaVAdControllerDelegate() = default;
  // Both optional: the defaults do nothing.
  virtual void requestMediaVAdFinished(const std::string& /*adspaceId*/, const std::optional<std::string>& /*imageUrl*/,
                                       const std::optional<std::string>& /*title*/,
                                       const std::optional<std::string>& /*desc*/) {}
  virtual void openAdUrl(const std::string& /*url*/) {}
};

class VmpMediaVAdController : public platform::adsdk::NativeAdLoaderDelegate,
                              public platform::adsdk::NativeAdDelegate,
                              public std::enable_shared_from_this<VmpMediaVAdController> {
public:
  // Starts loading at once.
  static std::shared_ptr<VmpMediaVAdController> initWithAdspaceId(const std::string& adspaceId,
                                                                  std::weak_ptr<VmpMediaVAdControllerDelegate> d);

  void showReport();
  void clickReport(platform::ui::Point point);
  const std::shared_ptr<platform::adsdk::NativeAd>& mvAdnative() const { return m_mvAdnative; }
  void setMvAdnative(std::shared_ptr<platform::adsdk::NativeAd> ad) { m_mvAdnative = std::move(ad); }

  void nativeAdLoaderDidReceive(platform::adsdk::NativeAdLoader& loader,
                                const std::vector<std::shared_ptr<platform::adsdk::NativeAd>>& ads) override;
  void nativeAdLoaderDidFail(platform::adsdk::NativeAdLoader&, int) override {}
  void nativeAdDidInteract(platform::adsdk::NativeAd& ad, const platform::foundation::Dictionary& params) override;
  void nativeAdWillLeaveApplication(platform::adsdk::NativeAd&) override {}
  bool nativeAdShouldShowLandingPage(platform::adsdk::NativeAd&) override { return true; }

private:
  std::string m_adspaceId;
  std::weak_ptr<VmpMediaVAdControllerDelegate> m_delegate;
  std::shared_ptr<platform::adsdk::NativeAdLoader> m_nativeLoader;
  std::shared_ptr<platform::adsdk::NativeAd> m_mvAdnative;
};
