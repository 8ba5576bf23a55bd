/*
 * Carries one SDK pause ad from request to removal. loadViewWithFrame() builds a hidden view and
 * asks the SDK for an ad; the answer supplies a picture URL, and the view calls back through
 * pauseAdvtShowed() once that picture is up. Showing and press then go to the SDK, the reporter
 * and the outer delegate in that order. The SDK and the view hold weak references to the
 * controller, so a shared_ptr must own it before loading starts.
 */
#include "app/UI/Player/VmpNativePauseAdvtController.h"

#include "app/UI/Player/PlayUIOperations.h"
#include "platform/Dispatch.h"

namespace pui = platform::ui;
namespace adsdk = platform::adsdk;

void VmpNativePauseAdvtController::loadViewWithFrame(const pui::Rect& frame,
                                                     std::shared_ptr<VmpTencentPauseAdInfo> adInfo,
                                                     std::weak_ptr<pui::ViewController> viewController) {
  // The old view loses its delegate before it is replaced, so a picture still on its way to it
  // cannot be reported as a showing of the new ad.
  if (m_advtView) {
    m_advtView->setDelegate({});
    m_advtView->remove_from_superview();
  }
  m_reporter.reset();
  m_reporter.setAdInfo(adInfo);
  m_currentAdData.reset();
  m_advtView = VmpPauseAdvtView::initWithFrame(frame);
  m_advtView->set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth | pui::Autoresizing::kFlexibleHeight);
  m_advtView->setDelegate(weak_from_this());
  dropNativeAd();
  // Without ad info the new view stays hidden and there is no SDK object; the later steps check
  // for that.
  if (!adInfo) return;
  m_nativeAd =
      std::make_shared<adsdk::PlacementNativeAd>(adInfo->appKey.value_or(""), adInfo->placementId.value_or(""));
  m_nativeAd->setController(std::move(viewController));
  m_nativeAd->setDelegate(weak_from_this());
  m_nativeAd->loadAd(1);
}

void VmpNativePauseAdvtController::changeFrame(bool small) {
  if (m_advtView) m_advtView->changeFrame(small);
}

void VmpNativePauseAdvtController::removeAdvt() {
  if (m_advtView) {
    m_advtView->setDelegate({});
    m_advtView->remove_from_superview();
  }
  m_advtView.reset();
  dropNativeAd();
  m_currentAdData.reset();
}

void VmpNativePauseAdvtController::dropNativeAd() {
  // While its page shows the SDK object keeps telling this controller, so
  // the play manager's observers come back when the page closes.
  if (m_nativeAd && !m_nativeAd->presentingPage()) m_nativeAd->setDelegate({});
  m_nativeAd.reset();
}

void VmpNativePauseAdvtController::nativeAdSuccessToLoad(adsdk::PlacementNativeAd& ad,
                                                         const std::vector<std::shared_ptr<adsdk::NativeAdData>>& ads) {
  // Ignores an answer from an SDK object that has since been replaced or dropped, and an empty
  // list, which leaves the view hidden.
  if (&ad != m_nativeAd.get() || ads.empty()) return;
  m_currentAdData = ads.front();
  // The block holds the view weakly and its own copy of the URL, so it does not prolong the view's
  // life after removeAdvt(). Running it later also keeps an immediately available picture from
  // triggering pauseAdvtShowed() inside the SDK's callback.
  std::weak_ptr<VmpPauseAdvtView> view = m_advtView;
  const std::string picture = m_currentAdData->property("img");
  platform::dispatch::main_queue()->async([view, picture] {
    if (auto v = view.lock()) v->setAdvtImgURL(picture);
  });
}

void VmpNativePauseAdvtController::nativeAdFailToLoad(adsdk::PlacementNativeAd& ad, int) {
  if (&ad == m_nativeAd.get()) removeAdvt();
}

void VmpNativePauseAdvtController::nativeAdWillPresentScreen(adsdk::PlacementNativeAd&) {
  if (auto d = m_playerManagerDelegate.lock()) d->ui_removeMovieObservers();
}

// Unlike the load callbacks this does not compare the ad with m_nativeAd: an ad dropped while its
// page was open must still bring the movie observers back.
void VmpNativePauseAdvtController::nativeAdClosed(adsdk::PlacementNativeAd&) {
  if (auto d = m_playerManagerDelegate.lock()) d->ui_addMovieObservers();
}

void VmpNativePauseAdvtController::pauseAdvtShowed(VmpPauseAdvtView& view) {
  if (m_nativeAd && m_advtView) m_nativeAd->attachAd(m_currentAdData, m_advtView);
  m_reporter.viewReport();
  if (auto d = m_delegate.lock()) d->pauseAdvtShowed(view);
}

void VmpNativePauseAdvtController::pauseAdvtPressed(VmpPauseAdvtView& view) {
  // The SDK may present its page at once: keep what this press needs.
  auto self = shared_from_this();
  if (m_nativeAd) m_nativeAd->clickAd(m_currentAdData);
  m_reporter.clickReport();
  if (auto d = m_delegate.lock()) d->pauseAdvtPressed(view);
  // Tested again because the delegate may have called removeAdvt() meanwhile. The view is hidden
  // rather than removed, so the SDK object stays in place for its page callbacks.
  if (m_advtView) m_advtView->set_hidden(true);
}

void VmpNativePauseAdvtController::pauseAdvtClosed(VmpPauseAdvtView&) { removeAdvt(); }
