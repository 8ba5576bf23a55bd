/*
 * Turns network news into toast types. beginNetDisablePrompt() listens to the application on the
 * default center and to the network monitor on the app's own center. Going to the background drops
 * the monitor observers; coming back waits for one check, which shows its result and resumes
 * watching changes. Both kinds of news end in showNetUnusualPrompt(), which asks for the status
 * afresh instead of taking it from the notification.
 */
#include "app/UI/Widgets/VMNetDisabledPrompt.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"

#include <mutex>

namespace pf = platform::foundation;

namespace {

std::mutex s_mutex;
std::shared_ptr<VMNetDisabledPrompt> s_instance; // guarded by s_mutex

} // namespace

VMNetDisabledPrompt::Hooks& VMNetDisabledPrompt::hooks() {
  // Made on first use and never deleted, so the hooks stay valid even while statics are being
  // destroyed.
  static Hooks* instance = new Hooks();
  return *instance;
}

std::shared_ptr<VMNetDisabledPrompt> VMNetDisabledPrompt::sharedInstance() {
  std::lock_guard lock(s_mutex);
  if (!s_instance) s_instance = std::make_shared<VMNetDisabledPrompt>();
  return s_instance;
}

void VMNetDisabledPrompt::releaseInstance() {
  // Declared before the lock so that it is destroyed after it: if this was the last reference, the
  // destructor runs with s_mutex already released.
  std::shared_ptr<VMNetDisabledPrompt> gone;
  std::lock_guard lock(s_mutex);
  gone = std::move(s_instance);
}

VMNetDisabledPrompt::~VMNetDisabledPrompt() {
  pf::NotificationCenter::default_center().remove_observer(this);
  VmpAppStores::center().remove_observer(this);
}

void VMNetDisabledPrompt::observeChanges() {
  // Needs an instance owned by a shared_ptr, as sharedInstance() makes; otherwise the weak pointer
  // is empty and the callback does nothing.
  std::weak_ptr<VMNetDisabledPrompt> weak = weak_from_this();
  VmpAppStores::center().add_observer(weak, VMNetworkMonitor::kStatusChangedNotification,
                                      [weak](const pf::Notification&) {
                                        if (auto me = weak.lock()) me->networkstatusChanged();
                                      });
}

void VMNetDisabledPrompt::beginNetDisablePrompt() {
  std::weak_ptr<VMNetDisabledPrompt> weak = weak_from_this();
  auto& app_center = pf::NotificationCenter::default_center();
  app_center.add_observer(weak, pf::Application::kWillEnterForegroundNotification, [weak](const pf::Notification&) {
    if (auto me = weak.lock()) me->appEnterForground();
  });
  app_center.add_observer(weak, pf::Application::kDidEnterBackgroundNotification, [weak](const pf::Notification&) {
    if (auto me = weak.lock()) me->appEnterBackground();
  });
  observeChanges();
}

void VMNetDisabledPrompt::appEnterBackground() {
  VmpAppStores::center().remove_observer(this, VMNetworkMonitor::kStatusChangedNotification);
  // Covers leaving again before the awaited check has come.
  VmpAppStores::center().remove_observer(this, VMNetworkMonitor::kStatusCheckNotification);
}

void VMNetDisabledPrompt::appEnterForground() {
  std::weak_ptr<VMNetDisabledPrompt> weak = weak_from_this();
  VmpAppStores::center().add_observer(weak, VMNetworkMonitor::kStatusCheckNotification,
                                      [weak](const pf::Notification&) {
                                        if (auto me = weak.lock()) me->networkStatusOneCheckFinished();
                                      });
}

void VMNetDisabledPrompt::networkStatusOneCheckFinished() {
  showNetUnusualPrompt();
  // Removed after the first check, so later checks stay silent and changes take over.
  VmpAppStores::center().remove_observer(this, VMNetworkMonitor::kStatusCheckNotification);
  observeChanges();
}

void VMNetDisabledPrompt::networkstatusChanged() {
  // Changes can still be watched in the background, for example if beginNetDisablePrompt() is
  // called there.
  if (pf::Application::shared().state() == pf::ApplicationState::kBackground) return;
  showNetUnusualPrompt();
}

void VMNetDisabledPrompt::showNetUnusualPrompt() {
  const auto& source = hooks().networkStatus;
  const std::int64_t status = source ? source() : VMNetworkMonitor::sharedInstance()->networdStatus();
  // Status and toast numbers differ: status 2 shows type 5, status 3 shows type 2, and other
  // values show nothing.
  if (status == 2)
    showisUse3GPrompt();
  else if (status == 3)
    showNetDisabledPrompt();
}

void VMNetDisabledPrompt::showNetDisabledPrompt() {
  // An unset full-screen hook counts as not full screen. Only this prompt asks; the cellular one
  // shows during full-screen play too.
  if (hooks().isFullScreen && hooks().isFullScreen()) return;
  if (hooks().showPrompt) hooks().showPrompt(2);
}

void VMNetDisabledPrompt::showisUse3GPrompt() {
  if (hooks().showPrompt) hooks().showPrompt(5);
}
