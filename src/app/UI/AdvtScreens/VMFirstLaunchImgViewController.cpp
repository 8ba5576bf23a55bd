/*
 * Runs the launch ad as a state machine driven by callbacks: the answer to the ad request starts
 * the picture load, the loaded picture starts a one-second countdown, and the last tick ends the
 * ad. A single timeout covers both request and picture. m_state guards the callbacks, so late ones
 * are dropped. The delegate hears of the end once the state is kOver and appLaunchFinished has
 * been called, in either order; an ad left through a tap reports when the screen appears again.
 */
#include "app/UI/AdvtScreens/VMFirstLaunchImgViewController.h"

#include "app/UI/AdvtScreens/VmpAdScreenHooks.h"
#include "app/UI/AdvtScreens/VmpAdvtTimeCounter.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

namespace pui = platform::ui;
namespace prl = platform::runloop;

// The observer and the ad controller both need a shared pointer to the screen, which does not
// exist inside a constructor. That is why the constructor is private and the wiring happens here.
std::shared_ptr<VMFirstLaunchImgViewController> VMFirstLaunchImgViewController::init() {
  std::shared_ptr<VMFirstLaunchImgViewController> screen(new VMFirstLaunchImgViewController());
  std::weak_ptr<VMFirstLaunchImgViewController> weak = screen;
  // The observer is registered under its Responder pointer. With several base classes the address
  // can differ by base, so the destructor must use the same cast to remove it.
  platform::foundation::NotificationCenter::default_center().add_observer(
      std::weak_ptr<const void>(std::static_pointer_cast<const pui::Responder>(screen)),
      platform::foundation::Application::kDidEnterBackgroundNotification,
      [weak](const platform::foundation::Notification&) {
        if (auto self = weak.lock()) self->applicationDidEnterBackground();
      });
  screen->m_advtController = VmpLaunchAdController::initWithDelegate(
      std::static_pointer_cast<VmpLaunchAdControllerDelegate>(screen));
  return screen;
}

VMFirstLaunchImgViewController::~VMFirstLaunchImgViewController() {
  platform::foundation::NotificationCenter::default_center().remove_observer(
      static_cast<const pui::Responder*>(this));
  // The timer blocks hold weak pointers, so a timer does not keep the screen alive and may still
  // be scheduled when it goes.
  if (m_timeroutTimer) m_timeroutTimer->invalidate();
  if (m_launchImgAdvtTimer) m_launchImgAdvtTimer->invalidate();
}

bool VMFirstLaunchImgViewController::belowSystem7() {
  // Compared by number, because as text "10.0" would sort before "7.0".
  return VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "7.0") <
         0;
}

std::int64_t VMFirstLaunchImgViewController::duration() const {
  const auto& ad = m_advtController->adInfo();
  // Without an ad the duration is 0, so callers need no check of their own.
  return ad ? ad->time.to_int() : 0;
}

void VMFirstLaunchImgViewController::load_view() {
  const bool old = belowSystem7();
  const pui::Rect frame{0, 0, 1024, old ? 748.0 : 768.0};
  auto picture = std::make_shared<pui::ImageView>(frame, VmpImageNamed(old ? "1024-748" : "Default-Landscape.png"));
  picture->set_user_interaction_enabled(true);
  // The ad view leaves the lowest 188 points of the launch picture uncovered: 768 - 188 = 580
  // high, or 748 - 188 = 560 on systems below 7.
  m_advtView = std::make_shared<VmpLaunchImgAdvtView>(pui::Rect{0, 0, frame.size.width, frame.size.height - 188});
  m_advtView->setDelegate(std::dynamic_pointer_cast<VmpIVOImageDelegate>(shared_from_this()));
  m_advtView->setAdvtViewDelegate(std::dynamic_pointer_cast<VmpLaunchImgAdvtViewDelegate>(shared_from_this()));
  picture->add_subview(m_advtView);
  // Only created here. It joins the ad view in imageViewLoadedImage, so no ring shows while the
  // picture is still loading.
  m_timeCounterLabel = std::make_shared<VmpAdvtTimeCounter>(pui::Rect{948, 30, 46, 46});
  m_timeCounterLabel->set_identifier("launchAdRing");
  set_view(picture);
}

void VMFirstLaunchImgViewController::appBeginLaunch() {
  loadAdvtView();
  beginLaunchImgAdvtReq();
}

void VMFirstLaunchImgViewController::loadAdvtView() {
  auto window = pui::Window::key_window();
  auto root = window ? window->root_view_controller() : nullptr;
  // Without a key window or root controller the screen is not attached, yet appBeginLaunch still
  // goes on to the request.
  if (!root) return;
  auto me = std::static_pointer_cast<VMFirstLaunchImgViewController>(shared_from_this());
  root->add_child(me);
  root->view()->add_subview(view());
  did_move_to_parent(root.get());
}

void VMFirstLaunchImgViewController::appLaunchFinished() {
  m_appLaunchFinished = true;
  // The ad may already be over at this point; then this call is the one that tells the delegate.
  checkAndTriggerInvocation();
}

void VMFirstLaunchImgViewController::beginLaunchImgAdvtReq() {
  view(); // the ad view exists from here on
  m_advtView->loadImageURL("");
  if (m_advtController->shouldRequestDeliver()) {
    m_advtController->requestDeliver();
    m_state = kRequesting;
    startTimeoutTimer();
  } else {
    // With nothing to request the ad counts as over at once, and the launch does not wait for the
    // timeout.
    m_state = kOver;
    checkAndTriggerInvocation();
  }
}

void VMFirstLaunchImgViewController::startTimeoutTimer() {
  stopTimeoutTimer();
  std::weak_ptr<VMFirstLaunchImgViewController> weak =
      std::static_pointer_cast<VMFirstLaunchImgViewController>(shared_from_this());
  // Runs from the request and is not restarted when the picture load begins: an answer after 2
  // seconds leaves the picture 1 second.
  m_timeroutTimer = prl::Timer::scheduled_seconds(kTimeout, prl::Repeat::kOnce, [weak](prl::Timer&) {
    auto self = weak.lock();
    if (!self) return;
    self->m_timeroutTimer.reset();
    // Cancelled here as well as in the finish check, because that check returns early while the
    // application is still launching and the load would go on.
    self->cancelAdvtImageLoading();
    self->m_state = kOver;
    self->checkAndTriggerInvocation();
  });
}

void VMFirstLaunchImgViewController::stopTimeoutTimer() {
  if (m_timeroutTimer) m_timeroutTimer->invalidate();
  m_timeroutTimer.reset();
}

void VMFirstLaunchImgViewController::requestLaunchAdvtDeliverFinished(bool found) {
  // An answer that comes after the timeout must not bring the ad back.
  if (m_state == kOver) return;
  if (found) {
    // State and image delegate are set before the load starts, because a picture reported in any
    // other state is ignored. The delegate is attached again since a cancel clears it.
    m_state = kLoading;
    m_advtView->setDelegate(std::dynamic_pointer_cast<VmpIVOImageDelegate>(shared_from_this()));
    m_advtView->loadImageURL(m_advtController->materialAddress());
  } else {
    m_state = kOver;
    checkAndTriggerInvocation();
  }
}

void VMFirstLaunchImgViewController::imageViewLoadedImage(pui::View&) {
  if (m_state != kLoading) return;
  m_advtView->add_subview(m_timeCounterLabel);
  transitionFromLaunchPicture();
  // Must happen once the picture is there; otherwise the timeout would end an ad in the middle of
  // its showing.
  stopTimeoutTimer();
  m_state = kShowing;
  beginLauchImgAdvtTimer();
}

void VMFirstLaunchImgViewController::imageViewFailedToLoadImage(pui::View&, const std::string&) {
  if (m_state != kLoading) return;
  stopTimeoutTimer();
  m_state = kOver;
  checkAndTriggerInvocation();
}

// Fades out the first child of the root controller over half a second and then removes it. Nothing
// happens if this screen has no parent or is itself that first child.
void VMFirstLaunchImgViewController::transitionFromLaunchPicture() {
  auto root = parent();
  if (!root || root->children().empty()) return;
  auto from = root->children().front();
  if (from.get() == this) return;
  std::weak_ptr<pui::ViewController> weakFrom = from;
  pui::Animator::animate(
      0.5, [from] { from->view()->set_alpha(0); },
      [weakFrom](bool) {
        auto old = weakFrom.lock();
        if (!old) return;
        // Order of taking a child controller out: announce the move to no parent, remove its view,
        // then detach it.
        old->will_move_to_parent(nullptr);
        old->view()->remove_from_superview();
        old->remove_from_parent();
      });
}

void VMFirstLaunchImgViewController::beginLauchImgAdvtTimer() {
  stopShowTimer();
  // The report manager starts clean and gets the ad before startReport, so the reports belong to
  // the ad now shown.
  m_reportManager.reset();
  m_reportManager.setAdInfo(m_advtController->adInfo());
  m_reportManager.startReport();
  m_launchImgAdvtShowTime = 0;
  const auto& ad = m_advtController->adInfo();
  m_advtView->setUserTouchArea(ad && ad->position ? *ad->position : std::string("0,0,0,0"));
  const std::int64_t total = duration();
  // Clamped to 0 before the cast, because a negative time would turn into a huge unsigned number.
  m_timeCounterLabel->setupTotalTiem(static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0)));
  m_timeCounterLabel->set_text(std::to_string(total));
  std::weak_ptr<VMFirstLaunchImgViewController> weak =
      std::static_pointer_cast<VMFirstLaunchImgViewController>(shared_from_this());
  m_launchImgAdvtTimer = prl::Timer::scheduled_seconds(1.0, prl::Repeat::kRepeating, [weak](prl::Timer&) {
    if (auto self = weak.lock()) self->lauchImgAdvtTimerAcc();
  });
}

void VMFirstLaunchImgViewController::stopShowTimer() {
  if (m_launchImgAdvtTimer) m_launchImgAdvtTimer->invalidate();
  m_launchImgAdvtTimer.reset();
}

// Runs once a second. With a time of 3, ticks 1 and 2 report positions 1 and 2, and tick 3 calls
// endReport(3) and finishes. A time of 0 or less ends at the first tick with endReport(1).
void VMFirstLaunchImgViewController::lauchImgAdvtTimerAcc() {
  ++m_launchImgAdvtShowTime;
  const std::int64_t left = duration() - m_launchImgAdvtShowTime;
  m_timeCounterLabel->setupTimeProgress(static_cast<std::uint64_t>(std::max<std::int64_t>(left, 0)));
  m_timeCounterLabel->set_text(std::to_string(left));
  if (m_launchImgAdvtShowTime < duration()) {
    m_reportManager.posReport(m_launchImgAdvtShowTime);
    return;
  }
  stopShowTimer();
  m_reportManager.endReport(static_cast<double>(m_launchImgAdvtShowTime));
  m_state = kOver;
  checkAndTriggerInvocation();
}

void VMFirstLaunchImgViewController::checkAndTriggerInvocation() {
  // Both conditions are needed and they can come true in either order, so the places that set one
  // of them call this function, and the later one gets through.
  if (!m_appLaunchFinished || m_state != kOver) return;
  cancelAdvtImageLoading();
  if (auto d = m_delegate.lock()) d->firstLaunchImgAdvtShowFinished(false);
}

void VMFirstLaunchImgViewController::cancelAdvtImageLoading() {
  // The ad view exists only after load_view, while the controller is set in init.
  if (m_advtView) {
    m_advtView->setDelegate(nullptr);
    m_advtView->stopImageLoad();
  }
  m_advtController->cancelDeliverRequest();
}

void VMFirstLaunchImgViewController::stopTimer() {
  stopShowTimer();
  // The second in progress counts as shown: a tap after two ticks reports 3.
  m_reportManager.endReport(static_cast<double>(m_launchImgAdvtShowTime + 1));
  // kOpened is not kOver, so the finish check stays silent while the opened page is up;
  // view_will_appear reports the end later.
  m_state = kOpened;
}

bool VMFirstLaunchImgViewController::launchImgAdvtPlayVideoAction(const std::string& link, const std::string& title) {
  const auto& open = VmpAdScreenHooks::shared().openPlayer;
  // An unset hook counts as not opened.
  return open && open(link, title);
}

bool VMFirstLaunchImgViewController::launchImgAdvtInnerWebAction(const std::string& link) {
  if (link.empty()) return false;
  const auto& open = VmpAdScreenHooks::shared().openInnerWeb;
  return open && open(link, false);
}

void VMFirstLaunchImgViewController::launchImageAdvtViewTouched() {
  const auto ad = m_advtController->adInfo();
  if (!ad) return;
  const auto type = ad->openType();
  if (type == VmpAdOpenType::kNone) return;
  const bool old = belowSystem7();
  // Below system 7 a showing ad is ended first, by the same path as going to the background, and
  // the page opens a second later in openAfterTap.
  if (old) applicationDidEnterBackground();
  if ((m_canTouch && !m_canTouch()) || !VmpAdScreenHooks::shared().netAvailable()) return;
  if (type != VmpAdOpenType::kPlayer && type != VmpAdOpenType::kInnerWeb) return;
  // Reported before the page is opened, so the click counts even if the hook then returns false.
  m_reportManager.clickReport();
  const bool player = type == VmpAdOpenType::kPlayer;
  if (old) {
    std::weak_ptr<VMFirstLaunchImgViewController> weak =
        std::static_pointer_cast<VMFirstLaunchImgViewController>(shared_from_this());
    prl::Timer::scheduled_seconds(1.0, prl::Repeat::kOnce, [weak, player](prl::Timer&) {
      if (auto self = weak.lock()) self->openAfterTap(player);
    });
    return;
  }
  if (player ? launchImgAdvtPlayVideoAction(ad->click_link.value_or(""), ad->title.value_or(""))
             : launchImgAdvtInnerWebAction(ad->click_link.value_or(""))) {
    // Only a page that really opened stops the countdown; otherwise the ad keeps showing and ends
    // by itself.
    stopTimer();
  }
}

void VMFirstLaunchImgViewController::openAfterTap(bool player) {
  // Read again because a second has passed since the tap and the ad may be gone.
  const auto ad = m_advtController->adInfo();
  if (!ad) return;
  if (player)
    launchImgAdvtPlayVideoAction(ad->click_link.value_or(""), ad->title.value_or(""));
  else
    launchImgAdvtInnerWebAction(ad->click_link.value_or(""));
}

void VMFirstLaunchImgViewController::view_will_appear(bool animated) {
  ViewController::view_will_appear(animated);
  if (belowSystem7() || m_state != kOpened) return;
  // Leaving kOpened first makes this a single report: a further appearance stops at the check
  // above. The delegate is called directly, since the finish check would pass false.
  m_state = kOver;
  cancelAdvtImageLoading();
  if (auto d = m_delegate.lock()) d->firstLaunchImgAdvtShowFinished(true);
}

void VMFirstLaunchImgViewController::applicationDidEnterBackground() {
  switch (m_state) {
  case kRequesting:
    // The state stays kRequesting and the timeout timer keeps running, so the timer still brings
    // the screen to kOver.
    m_advtController->cancelDeliverRequest();
    break;
  case kLoading:
    // The load result no longer reaches this screen; here too the timeout ends the wait.
    m_advtView->setDelegate(nullptr);
    break;
  case kShowing:
    stopShowTimer();
    m_reportManager.endReport(static_cast<double>(m_launchImgAdvtShowTime + 1));
    m_state = kOver;
    checkAndTriggerInvocation();
    break;
  default:
    break;
  }
}
