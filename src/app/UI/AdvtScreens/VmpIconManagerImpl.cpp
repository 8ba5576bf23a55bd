/*
 * Passes foreground and background events to the current state, which requests, creates or clears
 * the icon through the manager. Delivery answers take another way: they go to the non-active state
 * whichever state is current, and from there to createIcon(). initWithView() only registers, so
 * its caller makes the first onActive() call.
 */
#include "app/UI/AdvtScreens/VmpIconManagerImpl.h"

#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformLog.h"

namespace pf = platform::foundation;

std::shared_ptr<VmpIconManagerImpl> VmpIconManagerImpl::initWithView(const std::shared_ptr<platform::ui::View>& host,
                                                                     const platform::ui::Rect& position) {
  std::shared_ptr<VmpIconManagerImpl> manager(new VmpIconManagerImpl());
  manager->m_taoBaoIconSuperView = host;
  manager->m_taoBaoIconViewFrame = position;
  // The callbacks hold the manager weakly, so being registered does not keep it alive.
  std::weak_ptr<VmpIconManagerImpl> weak = manager;
  auto& center = pf::NotificationCenter::default_center();
  const std::weak_ptr<const void> owner = std::static_pointer_cast<const void>(manager);
  center.add_observer(owner, pf::Application::kWillEnterForegroundNotification, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->onActive();
  });
  center.add_observer(owner, pf::Application::kDidEnterBackgroundNotification, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->onNonActive();
  });
  return manager;
}

VmpIconManagerImpl::~VmpIconManagerImpl() { pf::NotificationCenter::default_center().remove_observer(this); }

void VmpIconManagerImpl::onActive() {
  auto keep = m_currentState; // a state may switch the manager away from itself
  keep->onActive(*this);
}

void VmpIconManagerImpl::onNonActive() {
  auto keep = m_currentState;
  keep->onNonActive(*this);
}

void VmpIconManagerImpl::createIcon(const std::shared_ptr<VmpAdInfoBase>& info) {
  // The view replaced leaves the screen: two answers never stack two icons.
  if (m_taoBaoIconView) m_taoBaoIconView->clear();
  m_taoBaoIconView = VmpIconAdView::iconAdViewWithAdInfo(info);
  if (!m_taoBaoIconView) return;
  m_taoBaoIconView->set_frame(m_taoBaoIconViewFrame);
  // With the host gone the view is kept but shown nowhere.
  if (auto host = m_taoBaoIconSuperView.lock()) host->add_subview(m_taoBaoIconView);
}

void VmpIconManagerImpl::clearIcon() {
  if (m_taoBaoIconView) m_taoBaoIconView->clear();
  m_taoBaoIconView.reset();
}

void VmpIconNonActiveState::onActive(VmpIconManagerImpl& manager) {
  m_onNonAcitved = false;
  // Set before the request, because the answer reaches the manager only through this pointer.
  m_managerDelegate = manager.weak_from_this();
  manager.turnToShowIconState();
  // Made here and not in a constructor, since weak_from_this() needs an owning shared_ptr. Later
  // activations reuse it.
  if (!m_iconController) m_iconController = VmpIconAdController::initWithDelegate(weak_from_this());
  if (m_iconController->shouldRequestDeliver()) m_iconController->requestDeliver();
}

void VmpIconNonActiveState::onNonActive(VmpIconManagerImpl&) { m_onNonAcitved = true; }

void VmpIconNonActiveState::requestIconDeliverFinished(bool found) {
  if (!found) return;
  // Both checks are needed. After an activation the background event goes to the show state, so
  // the flag here stays false and only the application's state tells that the answer is late. The
  // flag covers a background event that arrives while this state is current.
  if (m_onNonAcitved || pf::Application::shared().state() != pf::ApplicationState::kActive) {
    platform::PlatformLog::diagnostic(
        "icon ad: an answer that came while the application was not active is dropped");
    return;
  }
  if (auto manager = m_managerDelegate.lock()) manager->createIcon(m_iconController->adInfo());
}

// A repeated activation while shown sends no second request; a background event has to come first.
void VmpIconShowState::onActive(VmpIconManagerImpl&) {}

void VmpIconShowState::onNonActive(VmpIconManagerImpl& manager) {
  manager.clearIcon();
  manager.turnToBackGroundState();
}
