/*
 * Turns a finished web request into the outcome its caller receives. The reply text goes through
 * the envelope reader, and the status that comes back decides whether the response gets error
 * fields or an entity. The response object is changed in place and handed over by one
 * requestReturn call on either path.
 */
#include "app/CommonService/VmpNetWorkServiceV5.h"

#include "app/CommonService/VmpReplyEnvelope.h"

void VmpNetWorkServiceV5::registerClass() {
  VMNetWorkServiceBase::registerClass(kClassName, [] { return std::make_shared<VmpNetWorkServiceV5>(); });
}

std::optional<pf::Value> VmpNetWorkServiceV5::decryptData(const pf::Value& data) {
  return VmpReplyEnvelope::decryptData(data);
}

void VmpNetWorkServiceV5::NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) {
  auto& response = *request->responseEntity;
  response.requestDesc = VMResponseEntity::kFromNet;
  // A run that already carries a nonzero state has no reply worth reading, so its retcode, error
  // and returnObj stay as they were.
  if (response.requestState != 0) {
    request->requestReturn(request->responseEntity);
    return;
  }
  const auto result = request->responseString ? VmpReplyEnvelope::read(*request->responseString)
                                              : VmpReplyEnvelope::Result{};
  switch (result.status) {
  case VmpReplyEnvelope::Status::kParseFailed:
    response.requestState = 1;
    response.error = VmpError{VmpReplyEnvelope::kParseErrorDomain, 0, {}};
    break;
  case VmpReplyEnvelope::Status::kFailed:
    response.retcode = result.retcode;
    response.retmsg = result.retmsg;
    response.requestState = 1;
    break;
  case VmpReplyEnvelope::Status::kSuccess: {
    response.retcode = result.retcode;
    response.retmsg = result.retmsg;
    auto entity = createEntityByRequestEntity(pf::Value(result.payload), request->returnClass);
    // Comes before delivery, so the caching decision is made by the time the caller's code runs.
    cacheIfNeeded(*request, entity);
    response.returnObj = entity;
    response.originData = result.payload;
    break;
  }
  }
  request->requestReturn(request->responseEntity);
}
