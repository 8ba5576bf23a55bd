#pragma once
// The log-upload switch, request key 77: asks the update server's
// "/app/config/" whether this device keeps and uploads a behaviour log. The
// request carries exactly "client", "mac" and "ver" (no common web-API
// parameters); the answer is a bare JSON object whose "flag" is "1" when
// the log is wanted.
//
// The web-API road's request-key table maps key 77 to the distribute class
// "VMLogUploadDistribute" on the update host's "/app/config/";
// registerClasses() registers that distribute, which builds the request
// itself with no common parameters, and the service class
// "VMNetWorkServiceLogUpload" that loads the bare answer into the result.
// The behaviour log sends key 77 with no parameters. Stateless; any thread.

#include "app/CommonService/VMNetWorkServiceBase.h"
#include "app/CommonService/VmpCommonDistribute.h"
#include "app/Utility/VMEntityBase.h"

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

// Key 77's distribute class: builds the request itself.
class VMLogUploadDistribute : public VmpCommonDistribute {
public:
  static constexpr std::uint64_t kRequestKey = 77;
  static constexpr const char* kServiceClass = "VMNetWorkServiceLogUpload";
  // Registers the distribute and service classes with the web-API road
  // (once; the road's start-up does it).
  static void registerClasses();

  VMLogUploadDistribute() : VmpCommonDistribute(Parameters::kOwn) {}
  // A plain request of key 77 carrying exactly "client", "mac" and "ver";
  // the caller's query, POST parameters and overrides play no part.
  void asynSendRequestByParaments(uint64_t key, const std::optional<pf::Dictionary>& query,
                                  const std::optional<pf::Dictionary>& post,
                                  const pf::Dictionary& other) override;
};

// Key 77's service class: the bare answer becomes a VMCheckUBLogUploadResult.
class VMNetWorkServiceLogUpload : public VMNetWorkServiceBase {
public:
  static constexpr const char* kParseErrorDomain = "parse data failed";
  // A failed or cancelled run comes back unchanged; a body that is a JSON
  // object becomes the returned entity; anything else turns the run into a
  // failure (state 1, domain "parse data failed", code 0).
  void NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) override;
};
