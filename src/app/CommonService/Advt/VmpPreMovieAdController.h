#pragma once
// Fetches the ads that run before a media, a video or a live channel plays,
// keeps the accepted list, starts the download of materials not on the
// device yet and answers the player's questions about the list.
//
// Its delegate hears reqPreAdvtDeliverFinished exactly once per request:
// at once inside the request call when nothing is asked (no network, no
// configuration, no pre-roll URL), otherwise on the main queue with the
// network's answer, a failure or the 3.0 s time-out, whichever comes first.
// An answer from the response cache is passed over (it may name ads that
// are over) and leaves the time-out running. Later answers of the request
// are dropped; after cancelDeliverRequest nothing more is told. The player
// waits for this call before the film starts, so it must always come.
//
// Native ads of the ad network (VmpTencentPrerollAdInfo) are loaded through
// its SDK (platform::adsdk::PlacementNativeAd): their picture is shown by the
// player like a picture ad, their showing and clicks go to the network, and a
// click opens the network's landing page. Main thread.

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpAdInfoBase.h"
#include "platform/Timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class View;
class ViewController;
}
namespace platform::adsdk {
class PlacementNativeAd;
class NativeAdData;
}
class VmpPrerollNativeAdBridge;

class VmpPreMovieAdControllerDelegate {
public:
  virtual ~VmpPreMovieAdControllerDelegate() = default;
  // 0 no ads, 1 the list holds at least one ad.
  virtual void reqPreAdvtDeliverFinished(int adType) = 0;
};

class VmpPreMovieAdController : public std::enable_shared_from_this<VmpPreMovieAdController> {
public:
  static constexpr std::uint64_t kDeliverKey = 67;
  static constexpr double kDeliverTimeoutSeconds = 3.0;
  static constexpr std::int64_t kOnlinePlacement = 5;
  static constexpr std::int64_t kLocalPlacement = 6;

  static std::shared_ptr<VmpPreMovieAdController> create() {
    return std::shared_ptr<VmpPreMovieAdController>(new VmpPreMovieAdController());
  }
  ~VmpPreMovieAdController();

  void setDelegate(std::weak_ptr<VmpPreMovieAdControllerDelegate> d) { m_delegate = std::move(d); }
  int adType() const { return m_adType; }

  using Text = std::optional<std::string>;
  void requestDeliverWithMtype(const Text& mtype, const Text& mid, bool isLocalMedia, bool isFirstEpisode,
                               const Text& messageId);
  void requestDeliverWithVieotype(const Text& vtype, const Text& vid, const Text& mtype, const Text& mid,
                                  bool isLocalVideo, bool isFirstEpisode, const Text& messageId);
  void requestDeliverWithLivetype(const Text& ltype, const Text& lid, bool isLocalVideo, bool isFirstEpisode,
                                  const Text& messageId);
  void cancelDeliverRequest();

  // Questions about the list (none or 0 while adType() is 0).
  std::shared_ptr<VmpPrerollAdInfo> getAdvtPlacementAdvtByIndex(std::int64_t index) const;
  std::int64_t advtPlacementCount() const;
  std::int64_t getAllAdDuration() const;
  std::int64_t remainingTimeFromIndex(std::int64_t index, std::int64_t passedTime) const;
  std::optional<std::string> getAdMaterialFilePathWithUrl(const Text& url) const;
  static bool isTencentAdInfo(const std::shared_ptr<VmpAdInfoBase>& ad);
  static bool isVelmorinAd(const std::shared_ptr<VmpAdInfoBase>& ad) { return !isTencentAdInfo(ad); }

  // The ad network's native ads. Every call counts one more native entry
  // asked for, and a new load asks for a batch of that count. An entry that
  // has its picture address already (with an ad loaded) hears it at once;
  // otherwise, on the main queue, the loaded ad's picture address (kept on
  // the entry), or none when nothing loaded or no controller was given to
  // present the network's pages.
  void getTencentPreroll(const std::shared_ptr<VmpTencentPrerollAdInfo>& ad,
                         const std::shared_ptr<platform::ui::ViewController>& viewController,
                         std::function<void(std::optional<std::string>)> completion);
  // The loaded ad is on screen in `view` (its impression).
  void readyToShowTencentAd(const std::shared_ptr<platform::ui::View>& view);
  // Hands a click on the loaded ad to the network, which opens its page;
  // `completion` runs on the main queue when the page closes. Nothing
  // without a loaded ad or a completion.
  void openTencentAd(const std::function<void()>& completion);
  // Whether entry `index` is a native entry while the network's page is open.
  bool isTencentAdOpened(std::int64_t index) const;

  // Tests.
  bool deliverReqCanceled() const { return m_deliverReqCanceled; }
  bool timerRunning() const { return m_deliverTimeoutTimer != nullptr; }

private:
  VmpPreMovieAdController() = default;
  void p_reqAdvtDeliver(const Text& mtype, const Text& mid, const Text& vtype, const Text& vid, const Text& ltype,
                        const Text& lid, bool isLocalMedia, bool isPush);
  void requestDeliverFinished(std::uint64_t generation, const VMDisToUIDelegateEntity& result);
  void p_adjustAdvtTypeAndSetDatas(const VMEntityRef& answer);
  void downloadMaterialIfNotExist();
  void onTimeout();
  void stopTimer();
  void tellDelegate(int type);

  std::vector<std::shared_ptr<VmpPrerollAdInfo>> m_adInfos;
  int m_adType = 0;
  bool m_deliverReqCanceled = false;
  // The delegate has heard of the current request.
  bool m_answered = true;
  // Bumped by every request: answers of an earlier one are dropped.
  std::uint64_t m_generation = 0;
  std::shared_ptr<platform::runloop::Timer> m_deliverTimeoutTimer;
  std::weak_ptr<VmpPreMovieAdControllerDelegate> m_delegate;
  std::int64_t m_tencentAdIndex = 0;
  // The native ad being loaded or shown, for which entry, and what waits on it.
  friend class VmpPrerollNativeAdBridge;
  std::shared_ptr<VmpPrerollNativeAdBridge> m_nativeBridge;
  std::shared_ptr<platform::adsdk::PlacementNativeAd> m_tencentNative;
  std::shared_ptr<VmpTencentPrerollAdInfo> m_tencentEntry;
  std::shared_ptr<platform::adsdk::NativeAdData> m_tencentData;
  std::function<void(std::optional<std::string>)> m_tencentFetched;
  std::function<void()> m_tencentClosed;
  bool m_isTencentAdOpened = false;
};
