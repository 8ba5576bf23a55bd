/*
 * Turns a finished run's state and body text into a service return, parsing the body only when the
 * run succeeded.
 */
#include "app/Utility/VmpNetworkServiceAudit.h"

#include "app/Utility/SafeParser.h"

VmpServiceReturn VmpNetworkServiceAudit::NetworkReturn(int requestState,
                                                       std::string_view responseString) {
  VmpServiceReturn out;
  out.requestState = requestState;
  if (requestState != 0) return out;
  const auto parsed = SafeParser::JSONObjectWithString(responseString);
  if (parsed && parsed->if_dictionary()) {
    out.returnObj = *parsed;
  } else {
    // Valid JSON that is not an object, such as an array, ends here too.
    out.requestState = 1;
    out.errorDomain = kParseErrorDomain;
    out.errorCode = 0;
  }
  return out;
}
