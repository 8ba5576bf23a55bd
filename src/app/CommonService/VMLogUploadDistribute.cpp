/*
 * Runs the log-switch request from sending to result. The distribute class builds a request with
 * three parameters of its own and names the service class in it; that service's NetworkReturn
 * later turns the bare JSON answer into an entity and passes it on. Both classes are created by
 * name, so registerClasses() has to run before key 77 is sent.
 */
#include "app/CommonService/VMLogUploadDistribute.h"

#include "app/CommonService/VMDistributeBase.h"
#include "app/CommonService/VMRequestEntity.h"
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMUtility_SystemInfo.h"

#include <mutex>

const VMEntityClass& VMCheckUBLogUploadResult::entityClass() {
  using T = VMCheckUBLogUploadResult;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMCheckUBLogUploadResult", &VMEntityBase::entityClass(), {P::text("flag", &T::flag)});
  return c;
}

// With no "flag" in the object the member stays nil, and enablesLog() then answers false, because
// an empty optional never equals "1".
VMCheckUBLogUploadResult VMCheckUBLogUploadResult::fromDictionary(const pf::Value& dict) {
  VMCheckUBLogUploadResult result;
  // As the entity model reads text: " 1" and true turn the log on too.
  result.loadFromDic(dict);
  return result;
}

const VMEntityClass& VMLogUploadResult::entityClass() {
  using T = VMLogUploadResult;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMLogUploadResult", &VMEntityBase::entityClass(),
                               {P::scalar("uploadSuccess", &T::uploadSuccess)});
  return c;
}

void VMLogUploadDistribute::registerClasses() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished, so both names are registered when
  // any call returns.
  std::call_once(once, [] {
    VMDistributeBase::registerClass("VMLogUploadDistribute",
                                    [] { return std::make_shared<VMLogUploadDistribute>(); });
    VMNetWorkServiceBase::registerClass(
        kServiceClass, [] { return std::make_shared<VMNetWorkServiceLogUpload>(); });
  });
}

void VMLogUploadDistribute::asynSendRequestByParaments(uint64_t key,
                                                       const std::optional<pf::Dictionary>&,
                                                       const std::optional<pf::Dictionary>&,
                                                       const pf::Dictionary& other) {
  auto request = std::make_shared<VMBaseRequestEntity>();
  // "mac" is sent even when no address is available, then with an empty value, so the set of
  // parameters stays the same.
  request->requestParams = pf::Dictionary{{"client", "ipad"},
                                          {"mac", IdentifierAddition::macaddress().value_or("")},
                                          {"ver", VMUtility_SystemInfo::appVersion()}};
  // What the network interface filled in from the request-key table and its
  // bookkeeping of the call go on; the caller's overrides (an absolute URL, a
  // time-out, cookies, another service class) do not.
  pf::Dictionary own{{"serviceClass", kServiceClass}};
  // Keys absent from the caller's dictionary are skipped, not added empty. "serviceClass" is not
  // in this list, so the caller cannot replace the one set above.
  for (const char* k : {"requestUrl", "returnClass", "requestKey", "assistantObj"}) {
    if (auto it = other.find(k); it != other.end()) own[k] = it->second;
  }
  combineParamentsAndRequest(request, key, own);
}

void VMNetWorkServiceLogUpload::NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) {
  auto& response = *request->responseEntity;
  response.requestDesc = VMResponseEntity::kFromNet;
  // Only state 0 has a body worth parsing; for another state the response keeps its state and
  // error.
  if (response.requestState == 0) {
    const auto parsed = SafeParser::JSONObjectWithString(request->responseString.value_or(""));
    // The body must be an object: [1] is valid JSON but still ends in the failure branch.
    if (parsed && parsed->if_dictionary()) {
      auto entity = createEntityByRequestEntity(*parsed, request->returnClass);
      // Caching comes before the hand-over below, so the file is already written when the receiver
      // gets the entity.
      cacheIfNeeded(*request, entity);
      response.returnObj = entity;
    } else {
      response.requestState = 1;
      response.error = VmpError{kParseErrorDomain, 0, {}};
    }
  }
  // Success, parse failure and network failure all leave through this one call, after the response
  // is complete.
  request->requestReturn(request->responseEntity);
}
