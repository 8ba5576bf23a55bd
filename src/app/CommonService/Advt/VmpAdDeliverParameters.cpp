/*
 * Collects the device, login, client and content texts of a delivery query into one dictionary
 * during construction. The default constructor delegates to the full one with no content values.
 * The static helpers read the device and the network monitor anew at each call, whereas a finished
 * object does not follow later changes of login or network.
 */
#include "app/CommonService/Advt/VmpAdDeliverParameters.h"

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VMUtility_UDID.h"
#include "platform/Device.h"

#include <algorithm>
#include <cstdio>

namespace pf = platform::foundation;

VmpAdDeliverParameters::VmpAdDeliverParameters()
    : VmpAdDeliverParameters(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                             false) {}

// Each type comes before its id in the arguments. The result has 21 entries, or 22 with "push"; a
// missing content value is sent as "" rather than left out.
VmpAdDeliverParameters::VmpAdDeliverParameters(const Text& mtype, const Text& mid, const Text& vtype, const Text& vid,
                                               const Text& ltype, const Text& lid, bool needPushParameter,
                                               bool isPush)
    : m_needPushParameter(needPushParameter) {
  const auto facade = VMAdvtInterface::sharedInstance();
  auto& p = m_parameters;
  p["uid"] = VMLoginUtility::getUid();
  p["mac"] = mac();
  p["client"] = facade->clientType();
  p["ver"] = facade->productVer();
  p["dev"] = dev();
  p["screen"] = screen();
  p["mchannel"] = facade->channelID();
  p["idfa"] = p_idfa();
  p["aid"] = std::string();
  p["fudid"] = VMUtility_UDID::udid();
  p["os"] = std::string("ios");
  p["osver"] = pf::Device::current().system_version();
  p["imei"] = std::string();
  p["ispirvated"] = std::string(VMUtility_SystemInfo::isJailbroken() ? "1" : "0");
  p["access"] = p_access();
  p["mid"] = mid.value_or("");
  p["mtype"] = mtype.value_or("");
  p["vid"] = vid.value_or("");
  p["vtype"] = vtype.value_or("");
  p["liveid"] = lid.value_or("");
  p["livetype"] = ltype.value_or("");
  // `isPush` has no effect unless `needPushParameter` is set.
  if (needPushParameter) p["push"] = std::string(isPush ? "1" : "0");
}

std::string VmpAdDeliverParameters::mac() {
  // Six pairs joined by colons, 17 characters, become 12.
  auto text = pf::Device::current().mac_address().value_or("");
  text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
  return text;
}

std::string VmpAdDeliverParameters::dev() {
  auto name = pf::Device::current().machine();
  // "iPad4,1" becomes "iPad4.1".
  std::replace(name.begin(), name.end(), ',', '.');
  return name;
}

std::string VmpAdDeliverParameters::screen() {
  const auto s = pf::Device::current().screen();
  // 1024 by 768 points at scale 2 give "2048*1536", in either orientation because the larger side
  // is printed first. The casts drop fractions of a pixel.
  const long w = static_cast<long>(s.width * s.scale);
  const long h = static_cast<long>(s.height * s.scale);
  // Two 64-bit numbers of at most 20 characters, the star and the terminator need 42.
  char out[48];
  std::snprintf(out, sizeof out, "%ld*%ld", std::max(w, h), std::min(w, h));
  return out;
}

std::string VmpAdDeliverParameters::p_idfa() { return pf::Device::current().advertising_identifier(); }

std::string VmpAdDeliverParameters::p_access() {
  // Every status other than 1 gives "2", no network included.
  return VMNetworkMonitor::sharedInstance()->networdStatus() == 1 ? "1" : "2";
}
