// The player screen's ad operations: the pre-roll ad's view and overlay, the
// pause ads, and the links an ad click opens (the system browser or an
// in-player page). See VmpPlayerUIController.h.

#include "app/CommonService/Advt/VmpAdInfoBase.h"
#include "app/UI/Player/VmpNativePauseAdvtController.h"
#include "app/UI/Player/VmpPauseAdvtView.h"
#include "app/UI/Player/VmpPlayerUIController.h"
#include "app/UI/Player/VmpPreAdvtUIController.h"
#include "app/UI/Player/VmpWebView.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "platform/partnerads/PartnerInterstitialView.h"

#include <algorithm>

namespace pui = platform::ui;

// Answers the pause-ad view and the in-player page for the controller, so
// the controller's own class list stays as it is.
class VmpPlayerAdsBridge : public VmpPauseAdvtProtocol,
                           public VmpWebViewDelegate,
                           public platform::partnerads::PartnerInterstitialDelegate {
public:
  // The controller owns the bridge through m_adsBridge, so the link back is weak; a strong one
  // would keep both alive forever.
  explicit VmpPlayerAdsBridge(std::weak_ptr<VmpPlayerUIController> c) : m_controller(std::move(c)) {}
  void pauseAdvtShowed(VmpPauseAdvtView&) override {
    if (auto c = m_controller.lock())
      if (auto d = c->delegate()) d->ui_pauseAdvtLoaded(true);
  }
  void pauseAdvtPressed(VmpPauseAdvtView&) override {
    if (auto c = m_controller.lock())
      if (auto d = c->delegate()) d->ui_pauseAdvtClicked();
  }
  // hidePauseAdvt tells the delegate about the closing, so nothing more is reported here.
  void pauseAdvtClosed(VmpPauseAdvtView&) override {
    if (auto c = m_controller.lock()) c->hidePauseAdvt();
  }
  void webViewClosed(VmpWebView&) override {
    if (auto c = m_controller.lock()) c->advtWebPageClosed();
  }
  // The e-commerce partner's pause ad.
  void partnerInterstitialDidLoad(platform::partnerads::PartnerInterstitialView& view) override {
    if (auto c = m_controller.lock()) c->partnerPauseAdLoaded(view);
  }
  // A failed load and a closed ad end the same way: the view is detached and dropped.
  void partnerInterstitialDidFail(platform::partnerads::PartnerInterstitialView&, int) override {
    if (auto c = m_controller.lock()) c->hideTaobaoAdvt();
  }
  void partnerInterstitialDidClose(platform::partnerads::PartnerInterstitialView&) override {
    if (auto c = m_controller.lock()) c->hideTaobaoAdvt();
  }
  void partnerInterstitialClicked(platform::partnerads::PartnerInterstitialView& view) override;

private:
  std::weak_ptr<VmpPlayerUIController> m_controller;
};

// Made on first need and then reused, one bridge serving the pause ad, the in-player page and the
// partner's view. The member keeps it alive for them.
std::shared_ptr<VmpPlayerAdsBridge> VmpPlayerUIController::adsBridge() {
  if (!m_adsBridge) m_adsBridge = std::make_shared<VmpPlayerAdsBridge>(weak_from_this());
  return m_adsBridge;
}

void VmpPlayerUIController::insertAboveTouchLayer(const std::shared_ptr<pui::View>& view) {
  const auto& subviews = m_rootView->subviews();
  const auto it = std::find(subviews.begin(), subviews.end(), std::static_pointer_cast<pui::View>(m_touchControl));
  // With a movie at 0 and the gesture layer at 1, the view goes in at 2: it gets touches before
  // the gesture layer but stays under the indicator, panel and lock view. If the gesture layer is
  // not found, the view goes on top.
  const size_t index = it == subviews.end() ? subviews.size() : static_cast<size_t>(it - subviews.begin()) + 1;
  m_rootView->insert_subview(view, index);
}

// ---- pre-roll

void VmpPlayerUIController::preAdvtBeganWithIndex(std::int64_t, std::shared_ptr<pui::View> player,
                                                  std::uint64_t remainingTime, std::shared_ptr<VmpPrerollAdInfo> info) {
  // A repeated call with the same ad player changes nothing, not even the countdown.
  if (player == m_advtPlayerView) return;
  setPlayerStage(2);
  m_UIIndicatorView->set_hidden(true);
  if (m_advtPlayerView) m_advtPlayerView->remove_from_superview();
  m_advtPlayerView = std::move(player);
  if (m_advtPlayerView) {
    m_advtPlayerView->set_frame(m_rootView->bounds());
    m_advtPlayerView->set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth | pui::Autoresizing::kFlexibleHeight);
    // Index 0 keeps the ad's picture below the gesture layer and the controls.
    m_rootView->insert_subview(m_advtPlayerView, 0);
  }
  // The overlay is created for the first ad and kept for those that follow; only its text, click
  // area, countdown and size are renewed below. removePreAdvtViews drops it.
  if (!m_preAdvtPanelView) {
    m_preAdvtPanelView = VmpPreAdvtUIController::initWithFrame(m_rootView->bounds());
    m_preAdvtPanelView->setNeedSmall(m_needSmallView);
    std::weak_ptr<VmpPlayUICallBackProtocol> d = m_delegate;
    m_preAdvtPanelView->setCallback([d] {
      if (auto delegate = d.lock()) delegate->ui_preAdvtClicked();
    });
    std::weak_ptr<VmpPlayerUIController> weak = weak_from_this();
    // Weak, as in loadUI, because the controller owns the overlay that stores these closures.
    auto act = [weak](void (VmpPlayerUIController::*method)()) {
      return [weak, method] {
        if (auto me = weak.lock()) ((*me).*method)();
      };
    };
    m_preAdvtPanelView->setZoomInCallback(act(&VmpPlayerUIController::zoomInBtnClicked));
    m_preAdvtPanelView->setZoomOutCallback(act(&VmpPlayerUIController::zoomOutBtnClicked));
    m_preAdvtPanelView->setBackBtnCallback(act(&VmpPlayerUIController::backbuttonPressed));
    insertAboveTouchLayer(m_preAdvtPanelView->view());
  }
  // An ad without info passes empty values, so the text and click area of the previous ad do not
  // carry over.
  m_preAdvtPanelView->setInfoText(info ? info->click_text : std::nullopt);
  m_preAdvtPanelView->setClickArea(info ? info->position : std::nullopt);
  m_preAdvtPanelView->setCountDown(static_cast<std::int64_t>(remainingTime));
  m_preAdvtPanelView->updateVolume();
  m_preAdvtPanelView->showSmallView(m_curShowSmallView);
  m_touchControl->enableSingleTap = true;
  m_touchControl->enableDoubleTap = true;
}

void VmpPlayerUIController::preAdvtRemainingTime(std::int64_t seconds) {
  // A countdown report that comes after the overlay is gone is ignored.
  if (m_preAdvtPanelView) m_preAdvtPanelView->setCountDown(seconds);
}

// Taps stay off between two ads; the next ad's start or playAdvtFinished turns them on again.
void VmpPlayerUIController::preAdvtPlayEnd(std::uint64_t) {
  m_touchControl->enableSingleTap = false;
  m_touchControl->enableDoubleTap = false;
}

void VmpPlayerUIController::removePreAdvtViews() {
  if (m_advtPlayerView) m_advtPlayerView->remove_from_superview();
  m_advtPlayerView.reset();
  if (m_preAdvtPanelView) m_preAdvtPanelView->view()->remove_from_superview();
  m_preAdvtPanelView.reset();
}

void VmpPlayerUIController::playAdvtFinished() {
  // Has to come before removePreAdvtViews, which releases the overlay that performs the volume
  // reset.
  if (m_preAdvtPanelView) m_preAdvtPanelView->resetSystemVolume();
  removePreAdvtViews();
  m_UIIndicatorView->set_hidden(false);
  // The step from stage 2 to 1 brings the control panel back, ready for the film to start
  // buffering.
  setPlayerStage(1);
  m_touchControl->enableSingleTap = true;
  m_touchControl->enableDoubleTap = true;
}

// Runs inside the size change of setShowSmallView. Each ad view is created only when needed, so
// each may be null.
void VmpPlayerUIController::adViewsChangeToSmall(bool small) {
  if (m_preAdvtPanelView) m_preAdvtPanelView->showSmallView(small);
  if (m_pauseAdvtView) m_pauseAdvtView->changeFrame(small);
  if (m_tencentAd) m_tencentAd->changeFrame(small);
}

// ---- links

bool VmpPlayerUIController::openWeb(const std::string& url, std::uint64_t type) {
  if (type == static_cast<std::uint64_t>(VmpAdOpenType::kOuterWeb)) {
    // When the system does not open the address, the method stops here and a pause ad stays on
    // screen.
    if (!platform::foundation::Application::shared().open_url(url)) return false;
  } else if (type == static_cast<std::uint64_t>(VmpAdOpenType::kInnerWeb)) {
    // The page goes into the root's parent, because the root clips its children and would cut the
    // page to the player's frame. A root not yet embedded hosts the page itself.
    auto host = m_rootView->superview();
    if (!host) host = m_rootView;
    m_advtEmbeddedPageView = VmpWebView::make();
    host->add_subview(m_advtEmbeddedPageView);
    m_advtEmbeddedPageView->setIsShowSmall(m_curShowSmallView);
    m_advtEmbeddedPageView->setDelegate(adsBridge());
    m_advtEmbeddedPageView->setUrl(url);
    m_advtEmbeddedPageView->show();
    // Paired with ui_addMovieObservers in advtWebPageClosed, so the observers are off just while
    // the page is open.
    if (auto d = delegate()) d->ui_removeMovieObservers();
  } else {
    return false;
  }
  // Only an ad shown over the film is closed by its own click; during a pre-roll the stage is 2
  // and its views stay.
  if (m_uiStage == 3) hidePauseAdvt();
  return true;
}

void VmpPlayerUIController::advtWebPageClosed() {
  auto d = delegate();
  // An ad player still in place means the page was opened from a pre-roll, which has to go on. A
  // film paused by the user is not restarted.
  if (m_advtPlayerView && d) d->ui_play();
  m_advtEmbeddedPageView.reset();
  if (d) d->ui_addMovieObservers();
}

// ---- pause ads

void VmpPlayerUIController::showPauseAdvt(std::shared_ptr<VmpAdInfoBase> ad) {
  // Comes before the null check, so a call without an ad still clears the one on screen.
  hidePauseAdvt();
  if (!ad) return;
  m_pauseAdvtView = VmpPauseAdvtView::initWithFrame(m_rootView->bounds());
  m_pauseAdvtView->set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth | pui::Autoresizing::kFlexibleHeight);
  m_pauseAdvtView->changeFrame(m_curShowSmallView);
  // Set before the image address is given, so the report that the ad has shown finds a receiver.
  m_pauseAdvtView->setDelegate(adsBridge());
  insertAboveTouchLayer(m_pauseAdvtView);
  m_pauseAdvtView->setAdvtImgURL(ad->material.value_or(""));
}

void VmpPlayerUIController::hidePauseAdvt() {
  if (m_pauseAdvtView) {
    m_pauseAdvtView->remove_from_superview();
    // Cleared before the delegate is told. If the delegate calls back into this method, there is
    // no view left and the closing is not reported twice.
    m_pauseAdvtView.reset();
    if (auto d = delegate()) d->ui_pauseAdvtClosed();
  }
  hideTaobaoAdvt();
}

// The e-commerce partner's pause ad: its SDK's view for the slot, shown in
// full screen only, centred 10 points below the screen's middle once loaded.
void VmpPlayerUIController::showTBPauseAdvt(std::shared_ptr<VmpTaobao_pausedAdInfo> ad) {
  if (m_curShowSmallView || !ad) return;
  hideTaobaoAdvt();
  m_taobaoAdSdkView = platform::partnerads::PartnerInterstitialView::create(ad->slotid.value_or(""), m_viewController,
                                                                           false);
  // Set before load, so an early success or failure is not missed.
  m_taobaoAdSdkView->setDelegate(adsBridge());
  m_taobaoAdSdkView->load();
}

void VmpPlayerUIController::partnerPauseAdLoaded(platform::partnerads::PartnerInterstitialView& view) {
  // Ignores a late load from a view that has since been replaced or hidden.
  if (m_taobaoAdSdkView.get() != &view) return;
  if (auto d = delegate()) d->ui_taobaoPauseAdvtLoaded(true);
  const VmpRect screen = VMUtility_SystemInfo::iphoneScreenBounds();
  const pui::Size size = view.frame().size;
  // The screen's height is used as the horizontal extent and its width as the vertical one, as for
  // portrait bounds seen in landscape. With a 320 by 568 screen and a 300 by 250 ad, x is (568 -
  // 300) / 2 = 134 and y is (320 - 250) / 2 + 10 = 45.
  view.set_frame(pui::Rect((screen.size.height - size.width) * 0.5, (screen.size.width - size.height) * 0.5 + 10,
                           size.width, size.height));
  insertAboveTouchLayer(m_taobaoAdSdkView);
}

void VmpPlayerAdsBridge::partnerInterstitialClicked(platform::partnerads::PartnerInterstitialView& view) {
  auto c = m_controller.lock();
  if (!c || c->m_taobaoAdSdkView.get() != &view) return;
  std::weak_ptr<VmpPlayerUIController> weak = c;
  // The clicked view is remembered, not the member: if another ad takes its place within the 0.1
  // seconds, that one is not hidden. The click is still reported as long as the controller and its
  // delegate exist.
  std::weak_ptr<pui::View> shown = c->m_taobaoAdSdkView;
  platform::dispatch::after_seconds(0.1, platform::dispatch::main_queue(), [weak, shown] {
    auto me = weak.lock();
    if (!me) return;
    if (auto v = shown.lock()) v->set_hidden(true);
    if (auto d = me->delegate()) d->ui_taobaoPauseAdvtClicked();
  });
}

void VmpPlayerUIController::hideTaobaoAdvt() {
  if (!m_taobaoAdSdkView) return;
  // The local pointer keeps the view alive through close, while the member is already empty. The
  // delegate is detached first, so closing does not come back here through
  // partnerInterstitialDidClose.
  auto view = std::move(m_taobaoAdSdkView);
  m_taobaoAdSdkView.reset();
  view->setDelegate({});
  view->close();
}

// The ad network's native pause ad: one controller, reloaded for each
// entry, its view directly above the gesture layer. It reports itself.
void VmpPlayerUIController::showTencentPauseAdvt(std::shared_ptr<VmpAdInfoBase> ad) {
  // The cast gives null for a null ad as well as for one of another type, and both are ignored.
  auto entry = std::dynamic_pointer_cast<VmpTencentPauseAdInfo>(ad);
  if (!entry) return;
  if (!m_tencentAd) m_tencentAd = std::make_shared<VmpNativePauseAdvtController>();
  m_tencentAd->loadViewWithFrame(m_rootView->bounds(), std::move(entry), m_viewController);
  // The controller gets the delegate directly because its reports do not pass through the bridge.
  m_tencentAd->setPlayerManagerDelegate(m_delegate);
  m_tencentAd->changeFrame(m_curShowSmallView);
  insertAboveTouchLayer(m_tencentAd->view());
}

void VmpPlayerUIController::removeNativePauseAdvt() {
  // Only the ad is removed. The controller stays for the next showTencentPauseAdvt to load again.
  if (m_tencentAd) m_tencentAd->removeAdvt();
}
