#pragma once
// Reads the review-status answer (request key 136), which comes as a bare
// JSON object outside the API's envelope. The web-API road's service class
// for key 136 hands its finished run here and delivers what comes back.

#include "app/Utility/VmpWebApiPort.h"

#include <string_view>

class VmpNetworkServiceAudit {
public:
  static constexpr const char* kParseErrorDomain = "parse dataa failed";
  // A failed run (state not 0) comes back unchanged. Otherwise a body that is
  // a JSON object becomes the return object; anything else turns the run
  // into a failure (state 1, domain "parse dataa failed", code 0).
  static VmpServiceReturn NetworkReturn(int requestState, std::string_view responseString);
};
