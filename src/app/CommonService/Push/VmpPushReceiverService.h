#pragma once
// Fetches a push message by its id from the push server
// (http://<push_host>/v2/push/loadmsg with cl, fudid, mac, msgid, si, uc, ve;
// 20 s time-out), judges it, reports the tap to the statistics server
// ("/ecom_mobile/pushclick") and calls back with (valid, message).
//
// Judging, when retcode is "200": "mplay", "vplay", "lplay" and "web" are
// valid; "media" becomes "mplay" and "video" "vplay", both valid; any other
// type is not. Another retcode is not valid and keeps its type. A reply that
// is not a JSON object, and a transport failure, call back (NO, none) and
// report nothing.
//
// One callback at a time: a new fetch replaces it, so replies of earlier
// fetches reach the latest callback. Owned by the push facade; main thread.

#include "app/CommonService/Push/VMEntityPush.h"
#include "app/CommonService/Push/VmpPushRequestStarter.h"
#include "app/Utility/VmpHttpRequestDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VmpPushReceiverService : public VmpHttpRequestDelegate,
                               public std::enable_shared_from_this<VmpPushReceiverService> {
public:
  using Callback = std::function<void(bool valid, std::shared_ptr<VMEntityPush> message)>;
  static constexpr const char* kPath = "/v2/push/loadmsg";
  static constexpr const char* kMessageIdKey = "messageIDkey";
  static constexpr std::int64_t kTimeout = 20;

  static std::shared_ptr<VmpPushReceiverService> create() { return std::shared_ptr<VmpPushReceiverService>(new VmpPushReceiverService()); }

  void setClientType(std::string v) { m_clientType = std::move(v); }
  void setMac(std::string v) { m_mac = std::move(v); }
  void setVersion(std::string v) { m_version = std::move(v); }
  void setLocation(std::string v) { m_location = std::move(v); }
  void setChannel(std::string v) { m_channel = std::move(v); }
  const std::string& clientType() const { return m_clientType; }
  const std::string& mac() const { return m_mac; }
  const std::string& version() const { return m_version; }
  const std::string& location() const { return m_location; }
  const std::string& channel() const { return m_channel; }

  void askForMoreInfo(const std::string& messageId, Callback callback);
  void invokeCallback(bool valid, std::shared_ptr<VMEntityPush> message);

  void requestFinished(const std::shared_ptr<VmpHttpRequest>& request) override;
  void requestFailed(const std::shared_ptr<VmpHttpRequest>& request) override;

  // Normalises `mtype` in place and answers the message's validity.
  static bool judge(VMEntityPush& message);
  // The push-click report's video type of a (normalised) message type.
  static std::int64_t videoType(const std::string& mtype);

  void setRequestStarter(VmpPushRequestStarter starter) { m_starter = std::move(starter); }

private:
  VmpPushReceiverService() = default;

  std::string m_clientType;
  std::string m_mac;
  std::string m_version;
  std::string m_location;
  std::string m_channel;
  Callback m_callback;
  VmpPushRequestStarter m_starter;
};
