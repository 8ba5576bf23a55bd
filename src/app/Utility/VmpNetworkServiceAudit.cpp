#include "app/Utility/VmpNetworkServiceAudit.h"

#include "app/Utility/SafeParser.h"
#include "app/Utility/VMUtility_UrlString.h"

VmpServiceReturn VmpNetworkServiceAudit::NetworkReturn(int requestState, std::string_view responseString) {
  VmpServiceReturn out;
  out.requestState = requestState;
  if (requestState != 0) return out;
  const auto parsed = SafeParser::JSONObjectWithString(responseString);
  if (parsed && parsed->if_dictionary()) {
    out.returnObj = *parsed;
  } else {
    out.requestState = 1;
    out.errorDomain = kParseErrorDomain;
    out.errorCode = 0;
  }
  return out;
}

VmpAuditAnswer VmpAuditAnswer::fromDictionary(const pf::Value& dict) {
  VmpAuditAnswer answer;
  const pf::Value& status = dict["quillmoor"];
  // Numbers that arrive for a text field are kept as their decimal text.
  if (status.if_string() || status.if_int() || status.if_double()) answer.status = VMUtility_UrlString::textOfValue(status);
  if (dict["channel"].if_dictionary()) answer.channel = dict["channel"];
  return answer;
}
