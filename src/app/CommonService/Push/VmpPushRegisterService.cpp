/*
 * Sends the device token to the push server when the stored registration no longer covers it.
 * sendDeviceTokenToServer compares the current token and the clock with the user defaults, then
 * starts a request for registrationUrl. The reply handlers write the defaults through record, and
 * that decides what the next call does, so the fields must be set before sending.
 */
#include "app/CommonService/Push/VmpPushRegisterService.h"

#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpHttpRequest.h"
#include "foundation/VmSettings.h"
#include "platform/Clock.h"
#include "app/Utility/VmpAppStores.h"

namespace pf = platform::foundation;

namespace {

std::string orEmpty(const std::optional<std::string>& v) { return v.value_or(std::string()); }

} // namespace

std::string VmpPushRegisterService::registrationUrl() const {
  pf::Dictionary params{
      {"deviceid", orEmpty(m_macaddress)},    {"devicetoken", orEmpty(m_deviceToken)},
      {"os_type", orEmpty(m_osType)},         {"sys_ver", orEmpty(m_sysVer)},
      {"hardware_info", orEmpty(m_hardwareInfo)}, {"cli_ver", orEmpty(m_clientVer)},
      {"dev", std::to_string(m_pushType)},    {"fudid", orEmpty(m_fudid)},
  };
  return VMUtility_UrlString::urlWithJointUrl("http://" + VM::setting_string("push_host") + kPath, params);
}

void VmpPushRegisterService::sendDeviceTokenToServer() {
  auto& defaults = VmpAppStores::defaults();
  const auto stored = defaults.string_for_key(kTokenKey);
  const pf::Value time = defaults.object(kTokenTimeKey);
  // Skipping needs an equal token, a stored date and an age of at most 259200 s, that is 3 x
  // 86400; exactly three days still skips. A stored time that is not a date leads to a new
  // request.
  if (stored && m_deviceToken && *stored == *m_deviceToken) {
    if (const auto* when = time.if_date()) {
      const double age = platform::Clock::current()->wall_now().seconds_since(*when);
      if (age <= kReRegisterAfter) return;
    }
  }
  auto request = VmpHttpRequest::initWithStringUrl(registrationUrl());
  // Nothing is recorded here, so the next call decides from the same stored values.
  if (!request) return;
  request->setDelegate(weak_from_this());
  vmpStartPushRequest(m_starter, request);
}

void VmpPushRegisterService::record(const std::string& token) {
  auto& defaults = VmpAppStores::defaults();
  defaults.set(kTokenTimeKey, platform::Clock::current()->wall_now());
  defaults.set(kTokenKey, token);
  defaults.synchronize();
}

void VmpPushRegisterService::requestFinished(const std::shared_ptr<VmpHttpRequest>& request) {
  const auto& receiver = request->receiver();
  const auto body = receiver ? receiver->responseString() : std::nullopt;
  // A substring test, so a body with "success" counts as well.
  if (body && body->find("succ") != std::string::npos) record(orEmpty(m_deviceToken));
}

// The time is renewed but the token is emptied, so a non-empty device token no longer matches and
// the next call sends it again without waiting three days.
void VmpPushRegisterService::requestFailed(const std::shared_ptr<VmpHttpRequest>&) { record(std::string()); }
