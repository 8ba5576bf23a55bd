/*
 * Runs replies that lack the common envelope through a reader and delivers the result. One class
 * serves two registered names, which differ only in the reader function given to the constructor.
 */
#include "app/CommonService/VmpBareReplyService.h"

#include "app/Utility/VMUpGradeEntity.h"
#include "app/Utility/VmpNetworkServiceAudit.h"

void VmpBareReplyService::registerClasses() {
  VMNetWorkServiceBase::registerClass("VmpNetworkServiceAudit", [] {
    return std::make_shared<VmpBareReplyService>(&VmpNetworkServiceAudit::NetworkReturn);
  });
  VMNetWorkServiceBase::registerClass(VMUpGradeDistribute::kServiceClass, [] {
    return std::make_shared<VmpBareReplyService>(&VMUpGradeNetWorkService::NetworkReturn);
  });
}

void VmpBareReplyService::NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) {
  auto& response = *request->responseEntity;
  // An absent body is read as empty text, so the reader is called in that case as well.
  const VmpServiceReturn out = m_reader(response.requestState, request->responseString.value_or(""));
  response.requestDesc = out.requestDesc;
  // Taken before the next line overwrites the state; an entity is built only if both the run and
  // the reader report 0.
  const bool wasDone = response.requestState == 0;
  response.requestState = out.requestState;
  if (!out.errorDomain.empty()) response.error = VmpError{out.errorDomain, out.errorCode, {}};
  if (wasDone && out.requestState == 0) {
    if (const auto* dict = out.returnObj.if_dictionary()) {
      auto entity = createEntityByRequestEntity(out.returnObj, request->returnClass);
      cacheIfNeeded(*request, entity);
      response.returnObj = entity;
      response.originData = *dict;
    }
  }
  // Reached on failures too, so the caller gets an answer on each path.
  request->requestReturn(request->responseEntity);
}
