/*
 * Runs network requests for delegates and reports each outcome once. requestData hands out a run
 * id at once and queues the work on one serial queue, where the id ties together the request, its
 * HTTP object and its delegate in two maps. Success, failure and cancellation all set requestState
 * (0, 1 or 2) and meet in reqResponse, which removes the run and calls the delegate on a global
 * queue. The maps are to be touched on the serial queue only.
 */
#include "app/CommonService/VMAsynNetwork.h"

#include "app/Utility/VmpHttpRequest.h"
#include "platform/Dispatch.h"

#include <Poco/UUIDGenerator.h>

#include <cmath>
#include <filesystem>

namespace {

std::string newRunId() { return Poco::UUIDGenerator::defaultGenerator().createRandom().toString(); }

} // namespace

std::shared_ptr<VMAsynNetwork> VMAsynNetwork::sharedInstance() {
  static const std::shared_ptr<VMAsynNetwork> instance(new VMAsynNetwork());
  return instance;
}

VMAsynNetwork::VMAsynNetwork() : m_serialDQ(platform::dispatch::create_serial_queue("VMAsynNetwork serialDQ")) {}

std::string VMAsynNetwork::requestData(std::shared_ptr<NetworkDelegate> target, std::shared_ptr<VMRequestEntity> request) {
  const std::string id = newRunId();
  // The id is stored in the response entity, where reqResponse later reads it to find the
  // delegate. A request object must therefore serve one run at a time.
  request->responseEntity->requestID = id;
  // The block holds the service, the delegate and the request strongly; the delegate then stays in
  // m_targetDic until the run is answered.
  m_serialDQ->async([self = shared_from_this(), id, target = std::move(target), request] {
    self->m_targetDic[id] = target;
    self->requestWithLibcurl(id, request);
  });
  return id;
}

void VMAsynNetwork::requestWithLibcurl(const std::string& id, const std::shared_ptr<VMRequestEntity>& request) {
  request->requestUrl = request->absoluteUrl;
  request->responseEntity->requestUrl = request->absoluteUrl;
  auto http = VmpHttpRequest::initWithStringUrl(request->absoluteUrl);
  if (!http) {
    // The client makes no request of such a URL; answer the run once as failed.
    request->responseEntity->requestState = 1;
    request->responseEntity->error =
        VmpError{kVmpHttpRequestErrorDomain, static_cast<int64_t>(VmpHttpRequestErrorCode::kConnectionFailure),
                 "malformed request URL"};
    m_networkInfoDic[id] = Run{nullptr, request};
    reqResponse(request);
    return;
  }
  const double whole = std::floor(request->timeoutSeconds);
  // Whole seconds only: 20.9 becomes 20, and anything below 1, such as 0.5, becomes 0.
  http->config().timeout = whole >= 1 ? static_cast<int64_t>(whole) : 0;
  http->config().useCookiePersistence = request->useCookiePersistence;
  http->setDelegate(weak_from_this());
  // This id leads the HTTP callbacks back to the run in requestOf. It and the map entry must be in
  // place before startAsynchronous, or a callback would find no run and be dropped.
  http->userInfo()[kNetworkInfoKey] = id;
  m_networkInfoDic[id] = Run{http, request};
  if (request->requestMethod == VMBaseRequestEntity::kMethodGet) {
    http->setMethod(VmpHttpRequest::Method::kGet);
  } else {
    http->setMethod(VmpHttpRequest::Method::kPost);
    http->config().retryTimes = 3;
    for (const auto& [key, value] : request->postFormDataDic) {
      http->addPostValue(value.if_string() ? *value.if_string() : value.description(), key);
    }
    if (request->uploadFile) {
      const auto& file = *request->uploadFile;
      const bool picture = file.fileType == 1;
      const std::string type = picture ? "image/jpeg" : "application/octet-stream";
      const std::string field = picture ? "pic" : "file";
      // A file path takes precedence over data in memory; an upload with neither adds no file
      // part.
      if (!file.filePath.empty()) {
        http->setPostFile(file.filePath, std::filesystem::path(file.filePath).filename().string(), type, field);
      } else if (file.fileData) {
        http->setPostData(file.fileData, "tmp.zip", type, field);
      }
    }
  }
  http->startAsynchronous(m_serialDQ);
}

// Returns null unless the run is still listed with this very HTTP object, so a callback that comes
// after the run was answered or cancelled is ignored.
std::shared_ptr<VMRequestEntity> VMAsynNetwork::requestOf(const std::shared_ptr<VmpHttpRequest>& http) const {
  const auto& info = http->userInfo();
  auto it = info.find(kNetworkInfoKey);
  if (it == info.end() || !it->second.if_string()) return nullptr;
  auto run = m_networkInfoDic.find(*it->second.if_string());
  if (run == m_networkInfoDic.end() || run->second.http != http) return nullptr;
  return run->second.request;
}

void VMAsynNetwork::requestFinished(const std::shared_ptr<VmpHttpRequest>& http) {
  auto request = requestOf(http);
  if (!request) return;
  const auto& receiver = http->receiver();
  request->responseString = receiver ? receiver->responseString() : std::nullopt;
  request->responseEntity->requestState = 0;
  reqResponse(request);
}

void VMAsynNetwork::requestFailed(const std::shared_ptr<VmpHttpRequest>& http) {
  auto request = requestOf(http);
  if (!request) return;
  request->responseEntity->requestState = 1;
  request->responseEntity->error = http->error();
  reqResponse(request);
}

// Copies the delegate out before erasing the run, because erasing drops the map's reference. With
// the run gone, a later callback or cancel for the same id finds nothing, which keeps the answer
// to one.
void VMAsynNetwork::reqResponse(const std::shared_ptr<VMRequestEntity>& request) {
  const std::string id = request->responseEntity->requestID;
  std::shared_ptr<NetworkDelegate> target;
  if (auto it = m_targetDic.find(id); it != m_targetDic.end()) target = it->second;
  if (!id.empty()) {
    m_networkInfoDic.erase(id);
    m_targetDic.erase(id);
  }
  if (!target) return;
  // Leaving the serial queue lets a delegate call back into this class, even into runningCount,
  // without blocking the queue.
  platform::dispatch::global_queue()->async([target, request] { target->NetworkReturn(request); });
}

// The delegate still gets an answer, with requestState 2. An id that is unknown or already
// answered does nothing.
void VMAsynNetwork::cancelRequest(const std::string& requestId) {
  m_serialDQ->async([self = shared_from_this(), requestId] {
    auto it = self->m_networkInfoDic.find(requestId);
    if (it == self->m_networkInfoDic.end()) return;
    // A copy is needed because reqResponse erases the entry the iterator points to, and the HTTP
    // object is still used afterwards.
    const Run run = it->second;
    run.request->responseEntity->requestState = 2;
    self->reqResponse(run.request);
    if (run.http) run.http->clearDelegatesAndCancel();
  });
}

void VMAsynNetwork::cancelAllRequest() {
  m_serialDQ->async([self = shared_from_this()] {
    // The ids are collected first because reqResponse erases from the map, which would invalidate
    // the iterator of a running loop.
    std::vector<std::string> ids;
    for (const auto& [id, run] : self->m_networkInfoDic) ids.push_back(id);
    for (const auto& id : ids) {
      auto it = self->m_networkInfoDic.find(id);
      // Requests that do not allow cancelling stay in the map and finish normally.
      if (it == self->m_networkInfoDic.end() || !it->second.request->canBeCanceled) continue;
      auto request = it->second.request;
      request->responseEntity->requestState = 2;
      self->reqResponse(request);
    }
  });
}

size_t VMAsynNetwork::runningCount() {
  size_t n = 0;
  // Waits for the blocks queued earlier, so requests this thread has just handed in are already
  // counted unless answered. It must not be called on the serial queue, which would then wait for
  // itself.
  m_serialDQ->sync([&] { n = m_networkInfoDic.size(); });
  return n;
}
