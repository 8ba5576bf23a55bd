/*
 * Asks the push server about one message and passes the judged answer to the stored callback.
 * askForMoreInfo stores the callback and starts the request; the reply comes back through
 * requestFinished or requestFailed, and both end in invokeCallback. A readable reply is loaded,
 * judged and reported before the callback runs, and the order matters because judging rewrites the
 * type that the report is derived from.
 */
#include "app/CommonService/Push/VmpPushReceiverService.h"

#include "app/CommonService/VmpPushClickSQLog.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpHttpRequest.h"
#include "foundation/VmSettings.h"

namespace pf = platform::foundation;

void VmpPushReceiverService::askForMoreInfo(const std::string& messageId, Callback callback) {
  // Stored before the request is built, because a URL that yields no request calls back at once,
  // before this method returns.
  m_callback = std::move(callback);
  pf::Dictionary params{{"cl", m_clientType}, {"mac", m_mac},         {"ve", m_version},
                        {"uc", m_location},   {"si", m_channel},      {"fudid", VMUtility_UDID::udid()},
                        {"msgid", messageId}};
  const std::string url =
      VMUtility_UrlString::urlWithJointUrl("http://" + VM::setting_string("push_host") + kPath, params);
  auto request = VmpHttpRequest::initWithStringUrl(url);
  if (!request) {
    invokeCallback(false, nullptr);
    return;
  }
  // Needs the service to be owned by a shared_ptr, which create() ensures; the weak reference does
  // not keep it alive.
  request->setDelegate(weak_from_this());
  request->userInfo()[kMessageIdKey] = messageId;
  request->config().timeout = kTimeout;
  vmpStartPushRequest(m_starter, request);
}

// A copy runs: an ask made from inside the callback replaces m_callback
// without destroying the function that is running.
void VmpPushReceiverService::invokeCallback(bool valid, std::shared_ptr<VMEntityPush> message) {
  const Callback callback = m_callback;
  if (callback) callback(valid, std::move(message));
}

bool VmpPushReceiverService::judge(VMEntityPush& message) {
  // Leaves before any renaming, so "media" with another retcode stays "media" and videoType then
  // reports 3, not 2.
  if (message.retcode.value_or("") != "200") return false;
  std::string type = message.mtype.value_or("");
  bool valid = false;
  if (type == "mplay" || type == "vplay" || type == "lplay" || type == "web") {
    valid = true;
  } else if (type == "media") {
    type = "mplay";
    valid = true;
  } else if (type == "video") {
    type = "vplay";
    valid = true;
  }
  // A missing type stays missing instead of turning into an empty text.
  if (message.mtype || type != "") message.mtype = type;
  return valid;
}

std::int64_t VmpPushReceiverService::videoType(const std::string& mtype) {
  if (mtype == "vplay") return 1;
  if (mtype == "mplay") return 2;
  if (mtype == "lplay") return 4;
  if (mtype == "web") return 5;
  return 3;
}

void VmpPushReceiverService::requestFinished(const std::shared_ptr<VmpHttpRequest>& request) {
  const auto& receiver = request->receiver();
  // A missing receiver, a missing body and unreadable JSON all fall through to the same test
  // below.
  const auto body = receiver ? receiver->responseString() : std::nullopt;
  const auto json = body ? SafeParser::JSONObjectWithString(*body) : std::nullopt;
  if (!json || !json->if_dictionary()) {
    invokeCallback(false, nullptr);
    return;
  }
  auto message = std::make_shared<VMEntityPush>();
  message->loadFromDic(*json);
  const bool valid = judge(*message);

  VmpPushClickSQLog report;
  report.messageid = message->msgid.value_or("");
  report.videotype = videoType(message->mtype.value_or(""));
  report.action = valid ? 0 : 1;
  VmpReportInterface::sharedInstance()->addASQLog(report);

  // The report is filled in above because the message pointer is given away here.
  invokeCallback(valid, std::move(message));
}

void VmpPushReceiverService::requestFailed(const std::shared_ptr<VmpHttpRequest>&) { invokeCallback(false, nullptr); }
