#pragma once
// Stand-in of the e-commerce partner's ad SDK, pause side: an interstitial
// view made for an ad slot, a host view controller and a mask switch. `load`
// asks the partner's server for the slot's first ad (the native answer of
// PartnerNativeAd.h), reports its showing and draws it plainly: the picture
// at the ad's size (at most kMaxWidth x kMaxHeight, default 400 x 300), a
// small "广告" tag and a close button. The delegate (held weakly) hears:
// loaded (the view has its size; the caller places and adds it), failed
// with an error code, closed (the close button), clicked (a tap on the
// picture, after the SDK reported it and opened the landing page in the
// system browser). `close` takes the view down and silences the delegate.
// Main thread; use create().

#include "platform/partnerads/PartnerNativeAd.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

namespace platform::partnerads {

class PartnerInterstitialView;

class PartnerInterstitialDelegate {
public:
  virtual ~PartnerInterstitialDelegate() = default;
  virtual void partnerInterstitialDidLoad(PartnerInterstitialView& view) = 0;
  virtual void partnerInterstitialDidFail(PartnerInterstitialView& view, int error) = 0;
  virtual void partnerInterstitialDidClose(PartnerInterstitialView& view) = 0;
  virtual void partnerInterstitialClicked(PartnerInterstitialView& view) = 0;
};

class PartnerInterstitialView : public ui::View, public ui::ImageDownloadObserver {
public:
  static constexpr double kMaxWidth = 800;
  static constexpr double kMaxHeight = 600;

  static std::shared_ptr<PartnerInterstitialView>
  create(std::string slotId, std::weak_ptr<ui::ViewController> host, bool mask);
  PartnerInterstitialView(std::string slotId, std::weak_ptr<ui::ViewController> host, bool mask);
  std::string class_name() const override { return "PartnerInterstitialView"; }

  void setDelegate(std::weak_ptr<PartnerInterstitialDelegate> d) { m_delegate = std::move(d); }
  void load();
  void close();

  const std::string& slotId() const { return m_slotId; }
  bool masked() const { return m_mask; }
  bool loaded() const { return m_ad != nullptr; }
  const std::shared_ptr<PartnerNativeAd>& ad() const { return m_ad; }
  // What the picture's tap and the close button do (the subviews call them).
  void pictureTapped();
  void closeTapped();

  void imageDownloaderDidLoad(const std::string& url,
                              const std::shared_ptr<const ui::Image>& image) override;
  void imageDownloaderDidFail(const std::string& url, const std::string& error) override;

private:
  void adLoaded(std::shared_ptr<PartnerNativeAd> ad);
  std::shared_ptr<PartnerInterstitialDelegate> delegate() const { return m_delegate.lock(); }

  const std::string m_slotId;
  const std::weak_ptr<ui::ViewController> m_host;
  const bool m_mask;
  std::weak_ptr<PartnerInterstitialDelegate> m_delegate;
  std::shared_ptr<PartnerNativeAdLoader> m_loader;
  std::shared_ptr<PartnerNativeAd> m_ad;
  std::shared_ptr<ui::View> m_picture;
  bool m_closed = false;
};

} // namespace platform::partnerads
