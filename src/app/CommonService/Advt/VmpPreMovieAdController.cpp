/*
 * Fetches the list of ads to run before a movie and serves the player's questions about them. A
 * request resets the state, starts a time-out beside the network call, and ends with one call of
 * the delegate by answer, failure or time-out, unless it is cancelled or replaced. The valid
 * entries stay in m_adInfos in delivery order, and the index and duration methods read them while
 * m_adType is 1. Entries of the native ad SDK carry no ready picture: getTencentPreroll() loads
 * it, and only then can the ad be attached and opened.
 */
#include "app/CommonService/Advt/VmpPreMovieAdController.h"

#include "app/CommonService/Advt/VmpAdDeliverParameters.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"
#include "platform/Dispatch.h"
#include "platform/adsdk/PlacementNativeAd.h"

#include <algorithm>

namespace prl = platform::runloop;

VmpPreMovieAdController::~VmpPreMovieAdController() { stopTimer(); }

void VmpPreMovieAdController::requestDeliverWithMtype(const Text& mtype, const Text& mid, bool isLocalMedia,
                                                      bool /*isFirstEpisode*/, const Text& messageId) {
  // A non-empty message id marks the request as coming from a push; a missing id and an empty one
  // count the same.
  p_reqAdvtDeliver(mtype, mid, std::nullopt, std::nullopt, std::nullopt, std::nullopt, isLocalMedia,
                   messageId && !messageId->empty());
}

void VmpPreMovieAdController::requestDeliverWithVieotype(const Text& vtype, const Text& vid, const Text& mtype,
                                                         const Text& mid, bool isLocalVideo, bool /*isFirstEpisode*/,
                                                         const Text& messageId) {
  // The media pair goes first here although the caller names the video pair first; all are the
  // same type, so a mix-up would compile.
  p_reqAdvtDeliver(mtype, mid, vtype, vid, std::nullopt, std::nullopt, isLocalVideo, messageId && !messageId->empty());
}

void VmpPreMovieAdController::requestDeliverWithLivetype(const Text& ltype, const Text& lid, bool isLocalVideo,
                                                         bool /*isFirstEpisode*/, const Text& messageId) {
  p_reqAdvtDeliver(std::nullopt, std::nullopt, std::nullopt, std::nullopt, ltype, lid, isLocalVideo,
                   messageId && !messageId->empty());
}

void VmpPreMovieAdController::p_reqAdvtDeliver(const Text& mtype, const Text& mid, const Text& vtype, const Text& vid,
                                               const Text& ltype, const Text& lid, bool isLocalMedia, bool isPush) {
  m_deliverReqCanceled = false;
  m_adType = 0;
  m_adInfos.clear();
  // The timer of a replaced request must go, or it could cut the new request short.
  stopTimer();
  const std::uint64_t generation = ++m_generation;
  m_answered = false;
  const std::int64_t ap = isLocalMedia ? kLocalPlacement : kOnlinePlacement;
  const auto url = VmpAdDeliverRoad::deliverUrl(ap);
  if (!url) {
    // The delegate is called before this method returns, so callers must be ready for the answer
    // while still inside their request call.
    tellDelegate(0);
    return;
  }
  const VmpAdDeliverParameters parameters(mtype, mid, vtype, vid, ltype, lid, true, isPush);
  // Neither the request nor the timer keeps the controller alive.
  std::weak_ptr<VmpPreMovieAdController> weak = weak_from_this();
  VmpAdDeliverRoad::requestPlacement(
      kDeliverKey, ap, *url, parameters.parameters(), [weak, generation](const VMDisToUIDelegateEntity& r) {
    if (auto me = weak.lock()) me->requestDeliverFinished(generation, r);
  });
  m_deliverTimeoutTimer = prl::Timer::scheduled_seconds(kDeliverTimeoutSeconds, prl::Repeat::kOnce,
                                                        [weak](prl::Timer&) {
                                                          if (auto me = weak.lock()) me->onTimeout();
                                                        });
}

void VmpPreMovieAdController::onTimeout() {
  m_deliverTimeoutTimer.reset();
  // Guards against a timer that fires although the delegate has already been told.
  if (m_answered) return;
  // Cancelling comes before telling: the delegate may start a new request from its callback, and a
  // cancel after that would hit the new one.
  cancelDeliverRequest();
  tellDelegate(0);
}

void VmpPreMovieAdController::cancelDeliverRequest() {
  // The flag drops answers already on their way. With the timer stopped as well, a caller that
  // cancels hears nothing more from this request.
  m_deliverReqCanceled = true;
  stopTimer();
  VmpAdDeliverRoad::hooks().cancel(kDeliverKey);
}

void VmpPreMovieAdController::stopTimer() {
  if (m_deliverTimeoutTimer) m_deliverTimeoutTimer->invalidate();
  m_deliverTimeoutTimer.reset();
}

void VmpPreMovieAdController::tellDelegate(int type) {
  // Set first, so that a request started from inside the delegate's call is not marked as answered
  // when the call returns.
  m_answered = true;
  if (auto d = m_delegate.lock()) d->reqPreAdvtDeliverFinished(type);
}

void VmpPreMovieAdController::requestDeliverFinished(std::uint64_t generation, const VMDisToUIDelegateEntity& r) {
  // Only the first answer of the current request is acted on; the time-out
  // keeps running for anything dropped here, so the delegate always hears.
  if (generation != m_generation || m_answered || m_deliverReqCanceled || r.returnType == 2) return;
  // An answer from the response cache may name ads that are over: only the
  // network's answer (or its failure) is acted on.
  if (r.returnType != 1 && r.dataSourceType != 2) return;
  // From here the delegate is certain to be told, so the time-out has no more work to do.
  stopTimer();
  if (r.returnType == 1) {
    // The type is still the 0 set when the request started, so a failure reads as no ad.
    tellDelegate(m_adType);
    return;
  }
  p_adjustAdvtTypeAndSetDatas(r.returnObj);
  tellDelegate(m_adType);
}

void VmpPreMovieAdController::p_adjustAdvtTypeAndSetDatas(const VMEntityRef& answer) {
  const auto list = std::dynamic_pointer_cast<VmpAdPlacementList>(answer);
  // An answer of another class or without placements leaves the type at 0 and the list empty.
  if (!list || !list->advtPlacements || list->advtPlacements->empty()) return;
  const auto& placement = list->advtPlacements->front();
  if (!placement || !placement->ad_list) return;
  for (const auto& entry : *placement->ad_list) {
    auto ad = std::dynamic_pointer_cast<VmpPrerollAdInfo>(entry);
    // Invalid entries take no index: valid A, an invalid entry and valid B are stored as A at 0
    // and B at 1.
    if (!ad || !ad->isValid()) continue;
    m_adInfos.push_back(std::move(ad));
    m_adType = 1;
  }
  if (m_adType == 1) downloadMaterialIfNotExist();
}

void VmpPreMovieAdController::downloadMaterialIfNotExist() {
  std::vector<std::shared_ptr<VmpAdMaterial>> missing;
  for (const auto& ad : m_adInfos) {
    // The SDK's entries get their picture through getTencentPreroll(), so there is no file to
    // fetch for them here.
    if (isTencentAdInfo(ad) || !ad->material || ad->material->empty()) continue;
    // A material the cache already holds is not downloaded again.
    if (VmpAdDeliverRoad::hooks().material(*ad->material)) continue;
    auto material = std::make_shared<VmpAdMaterial>();
    material->url = ad->material;
    material->checksum = ad->checksum;
    missing.push_back(std::move(material));
  }
  if (!missing.empty()) VmpAdDeliverRoad::hooks().downloadMaterials(missing);
}

std::shared_ptr<VmpPrerollAdInfo> VmpPreMovieAdController::getAdvtPlacementAdvtByIndex(std::int64_t index) const {
  // The negative check must come before the conversion to size_t, which would turn -1 into a huge
  // index.
  if (m_adType != 1 || index < 0 || index >= static_cast<std::int64_t>(m_adInfos.size())) return nullptr;
  return m_adInfos[static_cast<size_t>(index)];
}

std::int64_t VmpPreMovieAdController::advtPlacementCount() const {
  return m_adType == 1 ? static_cast<std::int64_t>(m_adInfos.size()) : 0;
}

std::int64_t VmpPreMovieAdController::getAllAdDuration() const { return remainingTimeFromIndex(0, 0); }

std::int64_t VmpPreMovieAdController::remainingTimeFromIndex(std::int64_t index, std::int64_t passedTime) const {
  if (m_adType != 1) return 0;
  std::int64_t sum = 0;
  // A negative index counts as 0, and an index past the end adds nothing.
  for (size_t i = static_cast<size_t>(std::max<std::int64_t>(index, 0)); i < m_adInfos.size(); ++i)
    sum += m_adInfos[i]->time.to_int();
  // With times 15, 10 and 5, index 1 and 4 passed, the result is 10 + 5 - 4 = 11. It is not held
  // at zero, so callers must expect a negative value when more time has passed than the ads last.
  return sum - passedTime;
}

std::optional<std::string> VmpPreMovieAdController::getAdMaterialFilePathWithUrl(const Text& url) const {
  if (!url || url->empty()) return std::nullopt;
  return VmpAdDeliverRoad::hooks().materialPath(*url);
}

bool VmpPreMovieAdController::isTencentAdInfo(const std::shared_ptr<VmpAdInfoBase>& ad) {
  return std::dynamic_pointer_cast<VmpTencentPrerollAdInfo>(ad) != nullptr;
}

// The SDK's events, handed to the controller while it lives.
class VmpPrerollNativeAdBridge : public platform::adsdk::PlacementNativeAdDelegate {
public:
  explicit VmpPrerollNativeAdBridge(std::weak_ptr<VmpPreMovieAdController> c) : m_controller(std::move(c)) {}
  void nativeAdSuccessToLoad(platform::adsdk::PlacementNativeAd& ad,
                             const std::vector<std::shared_ptr<platform::adsdk::NativeAdData>>& ads) override {
    auto c = m_controller.lock();
    // Events of an ad object that has since been replaced are ignored, so they cannot answer the
    // newer load.
    if (!c || &ad != c->m_tencentNative.get()) return;
    c->m_tencentData = ads.empty() ? nullptr : ads.front();
    const std::string picture = c->m_tencentData ? c->m_tencentData->property("img") : std::string();
    if (picture.empty()) return answer(*c, std::nullopt);
    // Remembered on the entry so that a later request for the same ad can be answered without a
    // load. It has to happen before answer(), which lets go of the entry.
    if (c->m_tencentEntry) c->m_tencentEntry->imageUrl = picture;
    answer(*c, picture);
  }
  void nativeAdFailToLoad(platform::adsdk::PlacementNativeAd& ad, int) override {
    auto c = m_controller.lock();
    if (c && &ad == c->m_tencentNative.get()) answer(*c, std::nullopt);
  }
  void nativeAdWillPresentScreen(platform::adsdk::PlacementNativeAd&) override {
    if (auto c = m_controller.lock()) c->m_isTencentAdOpened = true;
  }
  void nativeAdClosed(platform::adsdk::PlacementNativeAd&) override {
    auto c = m_controller.lock();
    if (!c) return;
    c->m_isTencentAdOpened = false;
    // Moved out and then cleared, since a moved-from std::function has no guaranteed state; a
    // second close event therefore finds nothing to call.
    auto closed = std::move(c->m_tencentClosed);
    c->m_tencentClosed = nullptr;
    // Posted to the main queue, so the callback does not run inside the SDK's own event.
    if (closed) platform::dispatch::main_queue()->async(std::move(closed));
  }
  void nativeAdApplicationWillEnterBackground(platform::adsdk::PlacementNativeAd&) override {}

private:
  static void answer(VmpPreMovieAdController& c, std::optional<std::string> picture) {
    // Taking the completion out before it is posted gives one call per load, even if the SDK
    // reports twice. An empty optional stands for a load without a picture.
    auto done = std::move(c.m_tencentFetched);
    c.m_tencentFetched = nullptr;
    c.m_tencentEntry.reset();
    if (done)
      platform::dispatch::main_queue()->async([done = std::move(done), picture = std::move(picture)] { done(picture); });
  }

  std::weak_ptr<VmpPreMovieAdController> m_controller;
};

void VmpPreMovieAdController::getTencentPreroll(const std::shared_ptr<VmpTencentPrerollAdInfo>& ad,
                                                const std::shared_ptr<platform::ui::ViewController>& viewController,
                                                std::function<void(std::optional<std::string>)> completion) {
  if (!ad || !completion) return;
  ++m_tencentAdIndex;
  m_tencentEntry = ad;
  if (ad->imageUrl && !ad->imageUrl->empty() && m_tencentNative && m_tencentData) {
    // This path calls back before the method returns, while the others answer through the main
    // queue; callers must cope with both.
    completion(ad->imageUrl);
    return;
  }
  if (!viewController) {
    platform::dispatch::main_queue()->async([completion = std::move(completion)] { completion(std::nullopt); });
    return;
  }
  if (!m_nativeBridge) m_nativeBridge = std::make_shared<VmpPrerollNativeAdBridge>(weak_from_this());
  // The old ad object is silenced before it is replaced, so its late events go nowhere.
  if (m_tencentNative) m_tencentNative->setDelegate({});
  m_tencentEntry = ad;
  // Data of the previous ad must not be used with the new ad object; until the load succeeds,
  // readyToShowTencentAd() and openTencentAd() do nothing.
  m_tencentData.reset();
  m_tencentFetched = std::move(completion);
  m_tencentNative =
      std::make_shared<platform::adsdk::PlacementNativeAd>(ad->appKey.value_or(""), ad->placementId.value_or(""));
  m_tencentNative->setController(viewController);
  // The delegate is set before loadAd(), so that no event of the load is missed.
  m_tencentNative->setDelegate(m_nativeBridge);
  m_tencentNative->loadAd(static_cast<int>(m_tencentAdIndex));
}

void VmpPreMovieAdController::readyToShowTencentAd(const std::shared_ptr<platform::ui::View>& view) {
  if (m_tencentNative && m_tencentData) m_tencentNative->attachAd(m_tencentData, view);
}

void VmpPreMovieAdController::openTencentAd(const std::function<void()>& completion) {
  if (!m_tencentNative || !m_tencentData || !completion) return;
  // Stored before the click, so that it is in place when the close event comes.
  m_tencentClosed = completion;
  m_tencentNative->clickAd(m_tencentData);
}

bool VmpPreMovieAdController::isTencentAdOpened(std::int64_t index) const {
  const auto entry = getAdvtPlacementAdvtByIndex(index);
  // There is one opened flag for the whole controller; the index merely has to name an entry of
  // the SDK's kind, and such entries all give the same answer.
  return entry && isTencentAdInfo(entry) && m_isTencentAdOpened;
}
