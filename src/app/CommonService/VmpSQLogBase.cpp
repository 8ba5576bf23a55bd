/*
 * Builds a record's GET URL from two separate parts: a map of values and a list of keys that fixes
 * their order. logReportURL() takes the base URL, fills the map through logParams() and walks
 * sortedParamKeys(); derived records supply their share of both through hooks. Version, channel
 * and network status come from the shared VmpReportInterface.
 */
#include "app/CommonService/VmpSQLogBase.h"

#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMURLArgs.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VMUtility_UDID.h"
#include "foundation/VmSettings.h"
#include "platform/Clock.h"

#include <cmath>

// The outer optional tells whether the hook was asked, the inner one holds its answer, so a
// nullopt answer is remembered too.
const std::optional<std::string>& VmpSQLogBase::reportURL() const {
  if (!m_reportURL) m_reportURL = getReportURL();
  return *m_reportURL;
}

const std::vector<std::string>& VmpSQLogBase::headerParamsSortedKeys() {
  static const std::vector<std::string> kKeys = {"dev", "mac", "ver", "nt", "fudid", "sid"};
  return kKeys;
}

void VmpSQLogBase::addHeaderParams(Params& params) const {
  auto sender = VmpReportInterface::sharedInstance();
  params["dev"] = IdentifierAddition::dev();
  params["mac"] = IdentifierAddition::macaddress().value_or("");
  params["ver"] = sender->productVer();
  params["nt"] = networkType();
  params["fudid"] = VMUtility_UDID::udid();
  params["sid"] = sender->channelID();
}

std::vector<std::string> VmpSQLogBase::sortedParamKeys() const {
  std::vector<std::string> keys;
  if (shouldAddHeaderParams()) keys = headerParamsSortedKeys();
  const auto own = otherParamsSortedKeys();
  keys.insert(keys.end(), own.begin(), own.end());
  return keys;
}

// The record's own values are added last and replace a common field of the same name. Such a key
// must not be listed twice, as sortedParamKeys() does not remove duplicates.
VmpSQLogBase::Params VmpSQLogBase::logParams() const {
  Params params;
  if (shouldAddHeaderParams()) addHeaderParams(params);
  addOtherParams(params);
  return params;
}

std::optional<std::string> VmpSQLogBase::logReportURL() const {
  const auto& base = reportURL();
  if (!base) return std::nullopt;
  const Params params = logParams();
  std::string url = *base;
  bool first = true;
  for (const auto& key : sortedParamKeys()) {
    // A listed key without a value is sent as "key="; a value whose key is not listed is left out.
    auto it = params.find(key);
    const std::string value = it == params.end() ? std::string() : it->second;
    if (first) {
      if (url.empty() || url.back() != '?') url += '?';
      first = false;
    } else {
      url += '&';
    }
    url += key + "=" + urlArgs_stringByEscapingForURLArgument(value);
  }
  return url;
}

std::string VmpSQLogBase::networkType() {
  switch (VmpReportInterface::sharedInstance()->currentNetworkStatus()) {
  case 1:
    return "1";
  case 2:
    return "2";
  case 3:
    return "-1";
  default:
    return "3";
  }
}

std::string VmpSQLogBase::apptype() { return VmpReportInterface::sharedInstance()->apptype(); }

// Nothing is put between host and path, so the path must bring its leading "/".
std::string VmpSQLogBase::statisticsURL(std::string_view path) {
  return "http://" + VM::setting_string("app_stat_host") + std::string(path);
}

std::string VmpSQLogBase::partnerURL(std::string_view path) {
  return "http://" + VM::setting_string("partner_report_host") + std::string(path);
}

// NaN and infinity give "0", since converting them to long is undefined. Otherwise 999.9 gives
// "999" and -1500.7 gives "-1500".
std::string VmpSQLogBase::integerText(double value) {
  if (!std::isfinite(value)) return "0";
  // Durations are differences of wall-clock seconds: drop the binary noise
  // below a microsecond first, so 0.8 s reads 800, not 799.
  return std::to_string(static_cast<long>(std::trunc(std::round(value * 1000.0) / 1000.0)));
}

std::string VmpSQLogBase::videoTypeText(std::int32_t videoType) {
  return videoType != 0 ? std::to_string(videoType) : std::string();
}

std::string VmpSQLogBase::localIP() { return VMUtility_SystemInfo::strLocalIPAddress(); }

double VmpSQLogBase::now() { return platform::Clock::current()->wall_now().seconds_since_1970; }
