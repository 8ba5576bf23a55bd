#pragma once
// One web-API request as the service and network layers run it, with the
// response entity of this run. The runner fills responseString and the
// response's state; requestReturn hands the response to the distribute
// object, which is held weakly: an answer for a distribute object that has
// gone is dropped.

#include "app/CommonService/VMBaseRequestEntity.h"
#include "app/CommonService/VMResponseEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMRequestEntity {
public:
  int32_t requestMethod = VMBaseRequestEntity::kMethodGet; // 1 GET; any other value POST
  std::string requestUrl;  // the base URL; the runner replaces it with absoluteUrl
  std::string absoluteUrl; // the full request URL
  pf::Dictionary requestParamDic;
  pf::Dictionary postFormDataDic;
  bool canBeCanceled = true;
  bool needCache = false;
  bool useCookiePersistence = false;
  double timeoutSeconds = 0;
  std::optional<std::string> responseString; // the reply body (nullopt: none, or not UTF-8)
  std::shared_ptr<VMResponseEntity> responseEntity = std::make_shared<VMResponseEntity>();
  std::weak_ptr<RequestDelegate> requestDelegate;
  const VMEntityClass* returnClass = nullptr;
  std::optional<VMUploadFileRequestEntity> uploadFile;

  // Calls RequestFinish of the delegate on the current thread when it is alive.
  void requestReturn(const std::shared_ptr<VMResponseEntity>& response) const;
};
