#pragma once
// The log-upload switch, request key 77: asks the update server's
// "/app/config/" whether this device keeps and uploads a behaviour log. The
// request carries exactly "client", "mac" and "ver" (no common web-API
// parameters); the answer is a bare JSON object whose "flag" is "1" when
// the log is wanted.
//
// The web-API road's request-key table maps key 77 to the distribute class
// "VMLogUploadDistribute" on the update host's "/app/config/";
// registerClasses() gives that name a distribute that adds no common
// parameters, and the service class "VMNetWorkServiceLogUpload" that reads
// the bare answer, so the whole object comes back as the result's
// returnObj. Stateless; any thread.

#include "app/Utility/VMEntityBase.h"
#include "app/Utility/VmpWebApiPort.h"

#include <optional>
#include <string>
#include <string_view>

// The answer: `flag` from the object's top-level "flag" (the entity model's
// default mapping). The web-API road loads key 77's reply into it.
class VMCheckUBLogUploadResult : public VMEntityBase {
public:
  VM_ENTITY(VMCheckUBLogUploadResult)
  std::optional<std::string> flag;
  static VMCheckUBLogUploadResult fromDictionary(const pf::Value& dict);
  bool enablesLog() const { return flag == "1"; }
};

// An upload result; no request of the application returns it.
class VMLogUploadResult : public VMEntityBase {
public:
  VM_ENTITY(VMLogUploadResult)
  bool uploadSuccess = false;
};

class VMLogUploadDistribute {
public:
  static constexpr std::uint64_t kRequestKey = 77;
  static constexpr const char* kServiceClass = "VMNetWorkServiceLogUpload";
  // Registers the distribute and service classes with the web-API road
  // (once; sending registers them too).
  static void registerClasses();
  // The request of key 77; the caller's parameters play no part.
  static VmpApiRequest buildRequest();
  // Sends it through the web-API port.
  static void asynSendRequest(VmpWebApiPort::Completion completion);
};

class VMNetWorkServiceLogUpload {
public:
  static constexpr const char* kParseErrorDomain = "parse data failed";
  // A failed or cancelled run comes back unchanged; a body that is a JSON
  // object becomes the returned object; anything else turns the run into a
  // failure (state 1, domain "parse data failed", code 0).
  static VmpServiceReturn NetworkReturn(int requestState, std::string_view responseString);
};
