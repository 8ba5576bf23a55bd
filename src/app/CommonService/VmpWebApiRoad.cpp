/*
 * Joins the application's request seam to the network interface and converts the answers on their
 * way back. A request given to VmpWebApiPort reaches VmpNetworkInterface through the runner set
 * here, and its result passes through toApiResult before the caller's completion sees it. The
 * audit flag also travels from the port, to the distribute data center.
 */
#include "app/CommonService/VmpWebApiRoad.h"

#include "app/CommonService/VMLogUploadDistribute.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/CommonService/VmpBareReplyService.h"
#include "app/CommonService/VmpCommonDistribute.h"
#include "app/CommonService/VmpDistributeDataCenter.h"
#include "app/CommonService/VmpEntityCatalogue.h"
#include "app/CommonService/VmpNetWorkServiceCache.h"
#include "app/CommonService/VmpNetWorkServiceV5.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "foundation/VmSettings.h"

#include <algorithm>
#include <mutex>
#include <sstream>

// Starts from the entries already in force, so calling it again with the same setting adds
// nothing. With "a,,b,a" in the setting and b in force, only a is appended, once.
void VmpWebApiRoad::applyConnectTo() {
  auto entries = VmpHttpRequestPerformer::connectTo();
  std::stringstream in(VM::setting_string("api_connect_to"));
  std::string entry;
  while (std::getline(in, entry, ',')) {
    if (entry.empty() || std::find(entries.begin(), entries.end(), entry) != entries.end())
      continue;
    entries.push_back(entry);
  }
  VmpHttpRequestPerformer::setConnectTo(std::move(entries));
}

// A result with originData fills both returnObj and originData from it, and the entity is not
// consulted. Without it, the entity becomes a dictionary only when returnType is 0; otherwise
// returnObj keeps its default.
VmpApiResult VmpWebApiRoad::toApiResult(const VMDisToUIDelegateEntity& result) {
  VmpApiResult out;
  out.dataType = result.dataType;
  out.requestSourceType = result.requestSourceType;
  out.returnType = result.returnType;
  out.dataSourceType = result.dataSourceType;
  if (result.originData) {
    out.returnObj = *result.originData;
    out.originData = *result.originData;
  } else if (result.returnObj && result.returnType == 0) {
    out.returnObj = result.returnObj->toValue(VMEntityBase::Keys::kJsonKeys);
  }
  out.assistantObj = result.assistantObj;
  out.requestUrl = result.requestUrl;
  out.errorCode = result.errorCode;
  out.returnErrorStr = result.returnErrorStr;
  return out;
}

// The class registrations run once per process, under the flag; the steps after them run again on
// each call.
void VmpWebApiRoad::install() {
  static std::once_flag once;
  std::call_once(once, [] {
    VmpEntityCatalogue::registerAll();
    VMNetWorkServiceBase::registerClass("VMNetWorkServiceBase",
                                        [] { return std::make_shared<VMNetWorkServiceBase>(); });
    VmpNetWorkServiceV5::registerClass();
    VmpBareReplyService::registerClasses();
    VmpCommonDistribute::registerClasses();
    VMLogUploadDistribute::registerClasses();
  });
  applyConnectTo();
  VmpWebApiPort::installRunner([](VmpApiRequest request, VmpWebApiPort::Completion completion) {
    std::optional<pf::Dictionary> post;
    // An empty post dictionary is passed on as no value, so the optional alone tells whether there
    // is post data.
    if (!request.postParaments.empty()) post = std::move(request.postParaments);
    VmpNetworkInterface::sharedInstance()->asynRequestData(
        request.requestKey, std::move(request.requestParaments), std::move(post),
        std::move(request.otherParaments),
        [completion = std::move(completion)](const VMDisToUIDelegateEntity& result) {
          if (completion) completion(toApiResult(result));
        });
  });
  VmpDistributeDataCenter::sharedInstance()->setIsAppAudit(VmpWebApiPort::isAppAudit());
  VmpWebApiPort::installAuditListener(
      [](bool audit) { VmpDistributeDataCenter::sharedInstance()->setIsAppAudit(audit); });
  (void)VMNetworkMonitor::sharedInstance();
}

void VmpWebApiRoad::start() {
  install();
  VmpNetWorkServiceCache::sharedInstance()->loadCacheConfig();
  VMNetworkMonitor::sharedInstance()->beginMonitor();
}
