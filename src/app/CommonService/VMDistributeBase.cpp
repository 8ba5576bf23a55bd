/*
 * Takes a request through an optional cached answer to the network and turns each response into a
 * result for the caller's block. askInfoWithRequestEntity settles the address and calls
 * requestData; answers come back through RequestFinish, which fills the result and passes it to
 * doCallBackFun. endRequest then drops the blocks and notifies the assistant block. Objects must
 * be owned by a shared_ptr, or the weak link from the request back to its delegate would be empty.
 */
#include "app/CommonService/VMDistributeBase.h"

#include "app/CommonService/VMNetWorkServiceBase.h"
#include "app/CommonService/VmpDistributeDataCenter.h"
#include "app/CommonService/VmpNetWorkServiceCache.h"
#include "app/Utility/VMUtility_UrlString.h"

#include <map>

namespace {

// Request key of the password login (VMLoginUtility::kLoginRequestKey).
constexpr std::uint64_t kPasswordLoginRequestKey = 40;

struct Registry {
  std::mutex mutex;
  std::map<std::string, VMDistributeBase::Factory, std::less<>> factories; // guarded by mutex
};

Registry& distribute_base_registry() {
  // Never freed, so lookups still work while other statics are being destroyed.
  static auto* r = new Registry();
  return *r;
}

std::string requestKeyOf(const pf::Value& assistantObj) {
  return assistantObj["requestKey"].to_string();
}

} // namespace

void VMDistributeBase::registerClass(const std::string& name, Factory factory) {
  auto& r = distribute_base_registry();
  std::lock_guard lock(r.mutex);
  r.factories[name] = std::move(factory);
}

std::shared_ptr<VMDistributeBase> VMDistributeBase::make(const std::string& name) {
  Factory factory;
  {
    auto& r = distribute_base_registry();
    std::lock_guard lock(r.mutex);
    auto it = r.factories.find(name);
    if (it == r.factories.end()) return nullptr;
    // Copied so that the factory runs outside the lock and may itself call make or registerClass.
    factory = it->second;
  }
  return factory ? factory() : nullptr;
}

void VMDistributeBase::setNetworkCompleteBlock(CompleteBlock block) {
  std::lock_guard lock(m_mutex);
  m_networkCompleteBlock = std::move(block);
}

void VMDistributeBase::setAssistantBlock(AssistantBlock block) {
  std::lock_guard lock(m_mutex);
  m_assistantBlock = std::move(block);
}

void VMDistributeBase::clearBlocks() {
  std::lock_guard lock(m_mutex);
  m_networkCompleteBlock = nullptr;
  m_assistantBlock = nullptr;
}

bool VMDistributeBase::requestIsFinished() const {
  std::lock_guard lock(m_mutex);
  return m_requestIsFinished;
}

std::shared_ptr<VMBaseRequestEntity> VMDistributeBase::lastRequestEntity() const {
  std::lock_guard lock(m_mutex);
  return m_lastRequestEntity;
}

void VMDistributeBase::asynSendRequestByParaments(uint64_t, const std::optional<pf::Dictionary>&,
                                                  const std::optional<pf::Dictionary>&, const pf::Dictionary&) {}

void VMDistributeBase::askInfoWithRequestEntity(const std::shared_ptr<VMBaseRequestEntity>& request) {
  // An address already present is kept, so a retry reuses the one built the first time.
  if (!request->absoluteUrl && request->requestUrl) {
    request->absoluteUrl = VMUtility_UrlString::urlWithJointUrl(*request->requestUrl, request->requestParams);
  }
  {
    std::lock_guard lock(m_mutex);
    m_lastRequestEntity = request;
  }
  if (!request->requestDelegate.lock()) request->requestDelegate = weak_from_this();
  requestData(request);
}

void VMDistributeBase::requestData(const std::shared_ptr<VMBaseRequestEntity>& request) {
  auto local = VMNetWorkServiceBase::make(request->serviceClass);
  if (!local) return;
  {
    std::lock_guard lock(m_mutex);
    m_requestIsFinished = false;
  }
  // The password login carries the credentials in its address: a rule that
  // matched it kept the answer (the user's session) in a cache file under
  // that address and handed it back without asking the server. Never
  // cached, whatever the rules say.
  const bool credentials = request->requestType == kPasswordLoginRequestKey;
  const auto limit = request->absoluteUrl && !credentials
                         ? VmpNetWorkServiceCache::sharedInstance()->matchRule(*request->absoluteUrl)
                         : std::nullopt;
  if (limit) {
    request->needCache = true;
    // False means that a fresh cached answer ended the matter; true goes on to the network. The
    // finished flag is still false during this call, so a cached delivery made inside it does not
    // end the request, and the block survives for the network's answer.
    if (!local->requestDataFromLocal(*request, *limit)) {
      // A fresh cached answer was delivered: it is the request's last delivery.
      {
        std::lock_guard lock(m_mutex);
        m_requestIsFinished = true;
      }
      endRequest(requestKeyOf(request->assistantObj));
      return;
    }
  } else {
    request->needCache = false;
  }
  auto net = VMNetWorkServiceBase::make(request->serviceClass);
  if (!net) return;
  if (auto runId = net->requestDataFromNet(*request)) {
    VmpDistributeDataCenter::sharedInstance()->AddNetworkRequestingData(request->requestType, *runId);
  }
}

void VMDistributeBase::RequestFinish(const std::shared_ptr<VMResponseEntity>& response) {
  // Only network runs are recorded, so a cached delivery has no entry to remove.
  if (response->requestSourceType == 3) {
    VmpDistributeDataCenter::sharedInstance()->RemoveNetworkRequestingData(response->requestType, response->requestID);
  }
  VMDisToUIDelegateEntity result;
  result.dataType = response->requestType;
  result.requestSourceType = response->requestSourceType;
  result.returnType = response->requestState;
  result.requestUrl = response->requestUrl;
  result.assistantObj = response->assistantObj;
  result.returnErrorStr = response->retmsg;
  result.errorCode = response->retcode ? pf::Value(*response->retcode).to_int(0) : 0;
  switch (response->requestState) {
  case 0:
    result.returnObj = response->returnObj;
    result.originData = response->originData;
    requestSuccessOperation(*response);
    result.dataSourceType = response->requestDesc == VMResponseEntity::kFromNet ? 2 : 1;
    break;
  case 1:
    requestFailedOperation(*response);
    break;
  case 2:
    requestCanceledOperation(*response);
    break;
  default:
    break;
  }
  doCallBackFun(std::move(result));
}

void VMDistributeBase::doCallBackFun(VMDisToUIDelegateEntity result) {
  std::string requestKey;
  // The caller's token arrives wrapped: {requestKey: "40", assistantObj: X} gives the key text
  // "40" and hands X to the block. A value that is not a dictionary passes unchanged, with an
  // empty key.
  if (result.assistantObj.if_dictionary()) {
    requestKey = requestKeyOf(result.assistantObj);
    // Read into a local first, since the next assignment replaces the dictionary it comes from.
    pf::Value token = result.assistantObj["assistantObj"];
    result.assistantObj = std::move(token);
  }
  CompleteBlock block;
  bool ends = false;
  {
    std::lock_guard lock(m_mutex);
    // Copied, not moved: after a stale cached answer the network's delivery needs the block again.
    block = m_networkCompleteBlock;
    ends = result.requestSourceType == 3 || m_requestIsFinished;
  }
  // Called without the lock, so the block may use clearBlocks or other locking methods without
  // deadlock.
  if (block) block(result);
  if (ends) endRequest(requestKey);
}

// Moves the assistant block out under the lock, so that if two deliveries end the request
// together, just one of them finds it and calls it.
void VMDistributeBase::endRequest(const std::string& requestKey) {
  AssistantBlock assistant;
  {
    std::lock_guard lock(m_mutex);
    m_networkCompleteBlock = nullptr;
    assistant = std::move(m_assistantBlock);
    m_assistantBlock = nullptr;
  }
  // This call can drop the owner's reference to this object, so the callers of endRequest touch no
  // member afterwards.
  if (assistant) assistant(requestKey);
}

void VMDistributeBase::retryLastRequest() {
  // endRequest cleared both blocks, so a caller who wants the retry's answer must set them again
  // first.
  auto last = lastRequestEntity();
  if (last) askInfoWithRequestEntity(last);
}

void VMDistributeBase::cancelRequest(uint64_t key) {
  auto center = VmpDistributeDataCenter::sharedInstance();
  // The data center is shared, so this also reaches runs of the key that other distribute objects
  // started.
  for (const auto& id : center->networkRequestingData(key)) VMNetWorkServiceBase::cancelRequestByID(id);
  center->RemoveNetworkRequestingData(key);
}

void VMDistributeBase::cancelAllRequest() {
  auto center = VmpDistributeDataCenter::sharedInstance();
  for (const auto& [key, ids] : center->networkRequestingDatas())
    for (const auto& id : ids) VMNetWorkServiceBase::cancelRequestByID(id);
  center->RemoveAllNetworkRequestingData();
}
