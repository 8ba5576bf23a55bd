#include "app/CommonService/Push/VmpPushService.h"

#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VMUtility_UDID.h"
#include "platform/Application.h"
#include "platform/Device.h"

#include <algorithm>

namespace pf = platform::foundation;

VmpPushService::VmpPushService() { loadRegisterServiceParameters(); }

void VmpPushService::loadRegisterServiceParameters() {
  auto& r = *m_registerService;
  r.setMacaddress(IdentifierAddition::macaddress());
  r.setSysVer(pf::Device::current().system_version());
  r.setFudid(VMUtility_UDID::udid());
  std::string machine = pf::Device::current().machine();
  std::replace(machine.begin(), machine.end(), ',', '.');
  r.setHardwareInfo(machine);
  r.setClientVer(std::string());
  r.setOsType(std::string());
  r.setPushType(0);
  // Virtual dispatch does not reach a subclass from the base constructor;
  // the subclass calls its own hook once it is constructed.
  ow_loadRegisterServiceParameters();
}

void VmpPushService::registerForRemoteNotification() {
  // Badge, sound and alert; the platform stand-in has one registration path
  // for both the older and the newer systems.
  pf::Application::shared().register_for_remote_notifications();
}

void VmpPushService::sendDeviceToken(const std::string& token) {
  m_registerService->setDeviceToken(token);
  m_registerService->sendDeviceTokenToServer();
}

std::optional<std::string> VmpPushService::messageIdOfPayload(const pf::Dictionary& payload) {
  const auto custom = payload.find(kCustomDataKey);
  if (custom == payload.end()) return std::nullopt;
  const auto* dict = custom->second.if_dictionary();
  if (!dict) return std::nullopt;
  const auto id = dict->find(kMessageIdKey);
  if (id == dict->end() || id->second.is_nil()) return std::nullopt;
  if (const auto* text = id->second.if_string()) return *text;
  if (const auto* i = id->second.if_int()) return std::to_string(*i);
  if (id->second.is_number()) return id->second.description();
  return std::nullopt;
}

void VmpPushService::HandleNotificationWhenActive(const pf::Dictionary& payload) {
  const auto messageId = messageIdOfPayload(payload);
  if (!messageId) return;
  ow_willAskForMoreInfo();
  // Weak: the receiver keeps its callback after the answer, and the receiver
  // is this service's own (a strong capture would keep both alive for ever).
  std::weak_ptr<VmpPushService> weak = weak_from_this();
  m_receiverService->askForMoreInfo(*messageId, [weak](bool valid, std::shared_ptr<VMEntityPush> message) {
    if (auto self = weak.lock()) self->ow_didReceiveMoreInfo(valid, message);
  });
}

void VmpPushService::sendLocalPush(const std::string& name) { m_localPushService.sendLocalPush(name); }

void VmpPushService::clearPush() {
  auto& app = pf::Application::shared();
  if (app.badge_number() <= 0) return;
  VmpLocalPushService::cancelPush();
  m_localPushService.resetLocalPushDate();
  app.set_badge_number(0);
}
