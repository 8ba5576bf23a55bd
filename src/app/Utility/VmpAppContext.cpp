/*
 * Keeps a running copy of the application and network state and passes changes on to one delegate.
 * create() reads both starting values and then registers observers; from there on each
 * notification updates the stored state first and calls the delegate second. The download queries
 * combine that state with switches read from the user defaults at that moment, while
 * VMSettingSwitches writes them.
 */
#include "app/Utility/VmpAppContext.h"

#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/Application.h"

std::shared_ptr<VmpAppContext> VmpAppContext::create(std::function<std::int64_t()> applicationState) {
  // Observing is a separate step after construction, because shared_from_this works only once a
  // shared_ptr owns the object.
  std::shared_ptr<VmpAppContext> context(new VmpAppContext());
  context->m_networdStatus = VmpWebApiPort::currentNetworkStatus();
  context->m_applicationState =
      applicationState ? applicationState() : static_cast<std::int64_t>(pf::Application::shared().state());
  context->addObservers();
  return context;
}

VmpAppContext::~VmpAppContext() { VmpAppStores::center().remove_observer(this); }

void VmpAppContext::setDelegate(std::weak_ptr<VmpAppContextDelegate> delegate) {
  std::lock_guard lock(m_mutex);
  m_delegate = std::move(delegate);
}

std::shared_ptr<VmpAppContextDelegate> VmpAppContext::delegate() const {
  std::lock_guard lock(m_mutex);
  return m_delegate.lock();
}

void VmpAppContext::tell(void (VmpAppContextDelegate::*call)()) {
  // The strong reference keeps the delegate alive during the call. The mutex is already released,
  // so the delegate may itself call setDelegate.
  if (auto delegate = this->delegate()) ((*delegate).*call)();
}

// The notification center gets weak references throughout, so registering does not prolong the
// context's life. The helper captures locals by reference but is used just within this function;
// the stored callback copies what it needs.
void VmpAppContext::addObservers() {
  auto& center = VmpAppStores::center();
  const std::weak_ptr<const void> owner = shared_from_this();
  const std::weak_ptr<VmpAppContext> weak = shared_from_this();
  auto on = [&center, &owner, weak](const char* name, std::function<void(VmpAppContext&, const pf::Notification&)> f) {
    center.add_observer(owner, name, [weak, f](const pf::Notification& n) {
      if (auto self = weak.lock()) f(*self, n);
    });
  };
  on(pf::Application::kDidEnterBackgroundNotification, [](VmpAppContext& self, const pf::Notification&) {
    // Stored before the delegate is told, so a query from inside its callback sees the new state.
    self.m_applicationState = 2;
    self.tell(&VmpAppContextDelegate::onAppDidEnterBackground);
  });
  on(pf::Application::kWillEnterForegroundNotification, [](VmpAppContext& self, const pf::Notification&) {
    self.m_applicationState = 0;
    self.tell(&VmpAppContextDelegate::onAppWillEnterForeground);
  });
  on(kNetworkStatusChangedNotification, [](VmpAppContext& self, const pf::Notification& n) {
    const auto it = n.user_info.find(kCurrentNetworkStatusKey);
    // A notification without the status key counts as 0. Values outside 1 to 3 are stored too, but
    // call nothing.
    const std::int64_t status = it == n.user_info.end() ? 0 : it->second.to_int();
    self.m_networdStatus = status;
    if (status == 1) self.tell(&VmpAppContextDelegate::onNetWorkChangeToWiFi);
    if (status == 2) self.tell(&VmpAppContextDelegate::onNetWorkChangeTo3G);
    if (status == 3) self.tell(&VmpAppContextDelegate::onNetWorkDisabled);
  });
  on(kWWANSwitchOpenNotification, [](VmpAppContext& self, const pf::Notification& n) {
    // The direction comes from the notification's own object, not from the stored switch.
    self.tell(n.object.to_bool() ? &VmpAppContextDelegate::on3GSwitchOpen : &VmpAppContextDelegate::on3GSwitchClose);
  });
  on(kCurrentLocalIPChangedNotification,
     [](VmpAppContext& self, const pf::Notification&) { self.tell(&VmpAppContextDelegate::onLocalIpChanged); });
}

bool VmpAppContext::is3GNetWorkAndDownloadSwitchClosed() const {
  if (networdStatus() != 2) return false;
  const pf::Value value = VmpAppStores::defaults().object(kDownloadIn3GSwitch);
  // A missing switch counts as closed here, so cellular downloads need an explicit yes.
  return value.is_nil() || !value.to_bool();
}

bool VmpAppContext::isBackgroundAndDownloadSwitchClosed() const {
  if (applicationState() != 2) return false;
  const pf::Value value = VmpAppStores::defaults().object(kDownloadInBackSwitch);
  // The opposite default: a missing switch does not block, and only a stored "off" does.
  return !value.is_nil() && !value.to_bool();
}

void VMSettingSwitches::setDownloadInBackSwitch(bool on) {
  VmpAppStores::defaults().set(VmpAppContext::kDownloadInBackSwitch, on);
}

void VMSettingSwitches::setDownloadIn3GSwitch(bool on) {
  // Stored before posting, so an observer that asks the context in response reads the new setting.
  VmpAppStores::defaults().set(VmpAppContext::kDownloadIn3GSwitch, on);
  VmpAppStores::center().post(VmpAppContext::kWWANSwitchOpenNotification, pf::Value(on));
}
