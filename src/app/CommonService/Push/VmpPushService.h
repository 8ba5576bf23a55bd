#pragma once
// The push facade the application delegate talks to: registers with the
// platform for remote notifications, hands the device token to the
// registration service, clears the badge and the pending download notice,
// turns a finished download into a download notice, and opens the message of
// a tapped push: the payload's "customdata"/"msgID" is fetched from the push
// server and the facade's hooks open what it names.
//
// The base class fills the registration fields it knows (MAC address, system
// version, device id, machine with "," as ".") and leaves three hooks empty;
// VmpPushServicePad is the application's facade. Main thread.

#include "app/CommonService/Push/VMEntityPush.h"
#include "app/CommonService/Push/VmpLocalPushService.h"
#include "app/CommonService/Push/VmpPushReceiverService.h"
#include "app/CommonService/Push/VmpPushRegisterService.h"
#include "platform/Value.h"

#include <memory>
#include <string>

class VmpPushService : public std::enable_shared_from_this<VmpPushService> {
public:
  static constexpr const char* kCustomDataKey = "customdata";
  static constexpr const char* kMessageIdKey = "msgID";

  VmpPushService();
  virtual ~VmpPushService() = default;
  VmpPushService(const VmpPushService&) = delete;
  VmpPushService& operator=(const VmpPushService&) = delete;

  void loadRegisterServiceParameters();
  void registerForRemoteNotification();
  void didFailToRegister() {}
  void sendDeviceToken(const std::string& token);
  // A tapped push message: fetches and opens it. A payload without a
  // message id is ignored.
  void HandleNotificationWhenActive(const platform::foundation::Dictionary& payload);
  void sendLocalPush(const std::string& name);
  // Only with a badge above 0: cancels the pending download notice, resets
  // its throttle and sets the badge to 0.
  void clearPush();

  const std::shared_ptr<VmpPushRegisterService>& registerService() const { return m_registerService; }
  const std::shared_ptr<VmpPushReceiverService>& receiverService() const { return m_receiverService; }
  VmpLocalPushService& localPushService() { return m_localPushService; }

  // The message id of a payload as text ("%@" of a text or a number).
  static std::optional<std::string> messageIdOfPayload(const platform::foundation::Dictionary& payload);

protected:
  virtual void ow_loadRegisterServiceParameters() {}
  virtual void ow_willAskForMoreInfo() {}
  virtual void ow_didReceiveMoreInfo(bool, const std::shared_ptr<VMEntityPush>&) {}

private:
  const std::shared_ptr<VmpPushRegisterService> m_registerService = VmpPushRegisterService::create();
  const std::shared_ptr<VmpPushReceiverService> m_receiverService = VmpPushReceiverService::create();
  VmpLocalPushService m_localPushService;
};
