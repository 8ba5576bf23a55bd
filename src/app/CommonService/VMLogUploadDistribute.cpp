#include "app/CommonService/VMLogUploadDistribute.h"

#include "app/CommonService/VMDistributeBase.h"
#include "app/CommonService/VmpBareReplyService.h"
#include "app/CommonService/VmpCommonDistribute.h"
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMUtility_SystemInfo.h"

#include <mutex>

const VMEntityClass& VMCheckUBLogUploadResult::entityClass() {
  using T = VMCheckUBLogUploadResult;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMCheckUBLogUploadResult", &VMEntityBase::entityClass(), {P::text("flag", &T::flag)});
  return c;
}

VMCheckUBLogUploadResult VMCheckUBLogUploadResult::fromDictionary(const pf::Value& dict) {
  VMCheckUBLogUploadResult result;
  // As the entity model reads text: " 1" and true turn the log on too.
  result.loadFromDic(dict);
  return result;
}

const VMEntityClass& VMLogUploadResult::entityClass() {
  using T = VMLogUploadResult;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>("VMLogUploadResult", &VMEntityBase::entityClass(),
                                                          {P::scalar("uploadSuccess", &T::uploadSuccess)});
  return c;
}

void VMLogUploadDistribute::registerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    VMDistributeBase::registerClass("VMLogUploadDistribute", [] {
      return std::make_shared<VmpCommonDistribute>(VmpCommonDistribute::Parameters::kOwn);
    });
    VMNetWorkServiceBase::registerClass(kServiceClass, [] {
      return std::make_shared<VmpBareReplyService>(&VMNetWorkServiceLogUpload::NetworkReturn);
    });
  });
}

VmpApiRequest VMLogUploadDistribute::buildRequest() {
  VmpApiRequest request;
  request.requestKey = kRequestKey;
  request.ownParameters = true;
  request.otherParaments["serviceClass"] = kServiceClass;
  request.requestParaments["client"] = "ipad";
  request.requestParaments["mac"] = IdentifierAddition::macaddress().value_or("");
  request.requestParaments["ver"] = VMUtility_SystemInfo::appVersion();
  return request;
}

void VMLogUploadDistribute::asynSendRequest(VmpWebApiPort::Completion completion) {
  registerClasses();
  VmpWebApiPort::asynRequestData(buildRequest(), std::move(completion));
}

VmpServiceReturn VMNetWorkServiceLogUpload::NetworkReturn(int requestState, std::string_view responseString) {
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
