#include "app/Utility/DLActor.h"

#include "app/Utility/DLActorDispatchQueue.h"
#include "app/Utility/VmpFileDownloader.h"
#include "app/Utility/VmpHttpRequestQueue.h"
#include "platform/AppHome.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <filesystem>
#include <numeric>

namespace {

constexpr const char* kUserInfoUrl = "USERINFO_URL";

std::string itemUrlOf(const VmpHttpRequest& request) {
  auto it = request.userInfo().find(kUserInfoUrl);
  if (it == request.userInfo().end()) return {};
  const std::string* text = it->second.if_string();
  return text ? *text : std::string();
}

} // namespace

DLActor::DLActor(std::vector<std::shared_ptr<DLActorData>> datas,
                 std::shared_ptr<DLActorChecker> validChecker)
    : m_queue(DLActorDispatchQueue::createDispatchQueue()),
      m_validChecker(std::move(validChecker)) {
  // A null item (a refused DLActorData) would be read through at its turn.
  for (auto& d : datas) {
    if (d) m_DLDatas.push_back(std::move(d));
  }
}

std::shared_ptr<DLActor> DLActor::initWithDLDatas(std::vector<std::shared_ptr<DLActorData>> datas,
                                                  std::shared_ptr<DLActorChecker> validChecker) {
  return std::shared_ptr<DLActor>(new DLActor(std::move(datas), std::move(validChecker)));
}

DLActor::~DLActor() {
  try {
    runOnQueue([this] { stopLocked(); });
  } catch (const std::exception& e) {
    platform::PlatformLog::write(std::string("dlactor: stop at release failed: ") + e.what());
  }
  DLActorDispatchQueue::releaseDispatchQueue(m_queue);
}

void DLActor::runOnQueue(const std::function<void()>& step) {
  if (m_queue->is_current()) {
    step();
  } else {
    m_queue->sync(step);
  }
}

void DLActor::setDelegate(std::weak_ptr<DLActorDelegate> delegate) {
  std::lock_guard lock(m_delegateMutex);
  m_delegate = std::move(delegate);
  if (m_delegateThread.lock()) return;
  auto caller = platform::dispatch::current_queue();
  // Only the main thread and serial queues hand back what is performed on
  // them in order. A caller on a concurrent queue or on a bare thread has no
  // such loop, and events performed there would be lost or run side by side:
  // the ad cache would never register its downloads nor begin another pass.
  // Its events go to the main queue instead.
  if (!caller || caller->kind() == platform::dispatch::Queue::Kind::kConcurrent)
    caller = platform::dispatch::main_queue();
  m_delegateThread = caller;
}

void DLActor::setDelegateThread(const std::shared_ptr<platform::dispatch::Queue>& queue) {
  std::lock_guard lock(m_delegateMutex);
  m_delegateThread = queue;
}

std::shared_ptr<platform::dispatch::Queue> DLActor::delegateThread() const {
  std::lock_guard lock(m_delegateMutex);
  return m_delegateThread.lock();
}

void DLActor::send(void (DLActorDelegate::*method)(const DLActorEvent&),
                   std::shared_ptr<DLActorData> data, std::optional<uint64_t> speed) {
  std::weak_ptr<DLActorDelegate> delegate;
  std::shared_ptr<platform::dispatch::Queue> queue;
  {
    std::lock_guard lock(m_delegateMutex);
    delegate = m_delegate;
    queue = m_delegateThread.lock();
  }
  if (!queue || delegate.expired()) return;
  DLActorEvent event{shared_from_this(), std::move(data), speed};
  queue->async([delegate, method, event = std::move(event)] {
    if (auto d = delegate.lock()) ((*d).*method)(event);
  });
}

// --- starting and stopping -----------------------------------------------------

void DLActor::start() {
  m_queue->async([self = shared_from_this()] { self->doStart(); });
}

void DLActor::cancel() {
  m_queue->async([self = shared_from_this()] {
    if (!self->m_isRunning.load()) return;
    self->stopLocked();
    self->send(&DLActorDelegate::downloadCancelled);
  });
}

void DLActor::fourceStop() {
  runOnQueue([this] { stopLocked(); });
}

void DLActor::doStart() {
  if (!m_queue || m_isRunning.load()) return;
  // Interrupted items first, then failed ones ahead of them or at the end.
  std::deque<std::shared_ptr<DLActorData>> interrupted;
  for (auto& [url, item] : m_hasDlledDatas)
    interrupted.push_back(item);
  m_hasDlledDatas.clear();
  m_DLDatas.insert(m_DLDatas.begin(), interrupted.begin(), interrupted.end());
  std::deque<std::shared_ptr<DLActorData>> failed;
  for (auto& [url, item] : m_dlFailedDatas)
    failed.push_back(item);
  m_dlFailedDatas.clear();
  if (m_isPriorDLFailedData.load()) {
    m_DLDatas.insert(m_DLDatas.begin(), failed.begin(), failed.end());
  } else {
    m_DLDatas.insert(m_DLDatas.end(), failed.begin(), failed.end());
  }
  if (m_DLDatas.empty()) return;

  m_isRunning.store(true);
  send(&DLActorDelegate::downloadStarted);
  const uint64_t wanted =
      std::clamp<uint64_t>(m_maxConcurrentCount.load(), 1, kMostConcurrentCount);
  m_concurrentCount = std::min<uint64_t>(wanted, m_DLDatas.size());

  m_requestQueue = VmpHttpRequestQueue::create();
  m_requestQueue->setMaxConcurrentOperationCount(static_cast<int64_t>(wanted));
  m_requestQueue->setQueueDidFinishSelector([weak = weak_from_this(), queue = m_queue] {
    queue->async([weak] {
      if (auto self = weak.lock()) self->queueComplete();
    });
  });
  m_lastBytesDownloadedSoFar = 0;
  m_waitingCount = 0;
  m_gatherredDLBytes.clear();
  for (uint64_t i = 0; i < m_concurrentCount; ++i)
    checkAndBeginANewRequest();

  m_speedTimer = platform::dispatch::TimerSource::create(m_queue);
  m_speedTimer->set_timer(platform::Duration::zero(), platform::seconds(1.0));
  m_speedTimer->set_event_handler([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->speedTick();
  });
  m_speedTimer->resume();
}

void DLActor::stopLocked() {
  if (!m_isRunning.load()) return;
  if (m_speedTimer) {
    m_speedTimer->cancel();
    m_speedTimer.reset();
  }
  m_isRunning.store(false);
  if (m_requestQueue) {
    m_requestQueue->setQueueDidFinishSelector(nullptr);
    m_requestQueue->cancelAllRequest();
  }
}

// --- items -------------------------------------------------------------------------

void DLActor::checkAndBeginANewRequest() {
  if (m_DLDatas.empty()) return;
  auto item = m_DLDatas.front();
  m_DLDatas.pop_front();
  m_hasDlledDatas[item->url()] = item;
  auto request =
      VmpFileDownloader::initWithStringUrl(item->url(), item->savePath(), item->tempPath());
  // An address that is no URL gives no request: the item fails rather than
  // being configured through a null.
  if (!request) {
    requestOneDataFailed(item->url(), FailReason::kOther, nullptr);
    return;
  }
  request->userInfo()[kUserInfoUrl] = item->url();
  request->setDelegate(weak_from_this());
  request->setSupportResumedDownload(true);
  request->config().retryTimes = 0;
  request->config().timeout = item->requestTimeout();
  m_requestQueue->addRequest(request, m_queue);
}

// A batch made without a checker (null) takes every answer: asking it
// would go through a null.
void DLActor::didReceiveResponseHeaders(const std::shared_ptr<VmpHttpRequest>& request,
                                        const VmpHttpResponse::Headers& headers) {
  if (!m_isRunning.load() || !m_validChecker) return;
  if (!m_validChecker->checkHeaderValid(*request, headers)) {
    requestOneDataFailed(itemUrlOf(*request), FailReason::kHeaderRejected, request);
  }
}

void DLActor::willRedirectToURL(const std::shared_ptr<VmpHttpRequest>& request,
                                const std::optional<std::string>&) {
  if (!m_isRunning.load() || !m_validChecker) return;
  if (!m_validChecker->checkRedirected(*request)) {
    requestOneDataFailed(itemUrlOf(*request), FailReason::kRedirectRejected, request);
  }
}

void DLActor::requestFinished(const std::shared_ptr<VmpHttpRequest>& request) {
  m_queue->async([self = shared_from_this(), request] {
    if (!self->m_isRunning.load()) return;
    if (!self->m_validChecker || self->m_validChecker->checkFinishValid(*request)) {
      self->requestOneDataSuccess(request);
    } else {
      self->requestOneDataFailed(itemUrlOf(*request), FailReason::kFinishRejected, request);
    }
  });
}

void DLActor::requestFailed(const std::shared_ptr<VmpHttpRequest>& request) {
  // An error page answers the request: the downloader refuses to store it,
  // but for the batch it is a finished download that the checker judges
  // (refused, its files go), not a transfer error that keeps them.
  if (request->refusedStatus() != 0) {
    requestFinished(request);
    return;
  }
  m_queue->async([self = shared_from_this(), request] {
    if (!self->m_isRunning.load()) return;
    FailReason reason = FailReason::kOther;
    if (const auto& error = request->error()) {
      if (error->is(VmpHttpRequestErrorCode::kConnectionFailure) ||
          error->is(VmpHttpRequestErrorCode::kNetworkUnreachable)) {
        reason = FailReason::kConnectionFailure;
      } else if (error->is(VmpHttpRequestErrorCode::kTimedOut)) {
        reason = FailReason::kTimedOut;
      } else if (error->is(VmpHttpRequestErrorCode::kCancelled)) {
        reason = FailReason::kCancelled;
      }
    }
    self->requestOneDataFailed(itemUrlOf(*request), reason, request);
  });
}

void DLActor::requestOneDataSuccess(const std::shared_ptr<VmpHttpRequest>& request) {
  auto it = m_hasDlledDatas.find(itemUrlOf(*request));
  if (it == m_hasDlledDatas.end()) return;
  auto item = it->second;
  m_hasDlledDatas.erase(it);
  item->setSize(static_cast<uint64_t>(std::max<int64_t>(request->response().contentLength(), 0)));
  send(&DLActorDelegate::downloadOneDataFinished, item);
  checkAndBeginANewRequest();
}

void DLActor::requestOneDataFailed(const std::string& url, FailReason reason,
                                   const std::shared_ptr<VmpHttpRequest>& request) {
  if (m_dlFailedDatas.count(url) > 0) return;
  auto it = m_hasDlledDatas.find(url);
  if (it == m_hasDlledDatas.end()) return;
  auto item = it->second;
  m_hasDlledDatas.erase(it);
  m_dlFailedDatas[url] = item;
  if (reason == FailReason::kHeaderRejected || reason == FailReason::kRedirectRejected ||
      reason == FailReason::kFinishRejected) {
    // A refused answer must not be resumed: stop its transfer (left running,
    // libcurl follows a refused redirect that has no body), then remove
    // what it wrote so a retry starts from nothing.
    // Removed before the failure is reported, so whoever hears of it finds
    // the files gone.
    if (request && reason != FailReason::kFinishRejected) request->clearDelegatesAndCancel();
    std::error_code ec;
    std::filesystem::remove(item->tempPath(), ec);
    std::filesystem::remove(item->savePath(), ec);
  }
  if (m_continueDLIfOneFailed.load()) {
    send(&DLActorDelegate::downloadOneDataFailed, item);
    checkAndBeginANewRequest();
  } else {
    // Stopped before the delegate hears of it, so a delegate that asks
    // isRunning() on "failed" is told the truth.
    stopLocked();
    send(&DLActorDelegate::downloadFailed);
  }
}

void DLActor::queueComplete() {
  if (!m_isRunning.load()) return;
  // The queue empties for a moment between an item's end and the request
  // that follows it; only a queue that stays empty is complete.
  if (m_requestQueue && m_requestQueue->requestCount() > 0) return;
  if (m_speedTimer) {
    m_speedTimer->cancel();
    m_speedTimer.reset();
  }
  m_isRunning.store(false);
  if (!m_DLDatas.empty() || !m_hasDlledDatas.empty()) {
    send(&DLActorDelegate::downloadFailed);
  } else {
    send(&DLActorDelegate::downloadFinished);
  }
}

void DLActor::speedTick() {
  if (!m_isRunning.load() || !m_requestQueue) return;
  const uint64_t previous = m_lastBytesDownloadedSoFar;
  m_lastBytesDownloadedSoFar = m_requestQueue->bytesDownloadedSoFar();
  if (m_waitingCount < 2) {
    ++m_waitingCount;
    return;
  }
  if (m_gatherredDLBytes.size() == kSpeedSamples) m_gatherredDLBytes.pop_front();
  m_gatherredDLBytes.push_back(m_lastBytesDownloadedSoFar - previous);
  const uint64_t sum =
      std::accumulate(m_gatherredDLBytes.begin(), m_gatherredDLBytes.end(), uint64_t{0});
  send(&DLActorDelegate::downloadSpeedChanged, nullptr, sum / m_gatherredDLBytes.size());
}

std::optional<std::string> DLActor::log_filePath() {
  std::optional<std::string> path;
  runOnQueue([&] {
    if (m_DLDatas.empty()) return;
    const std::string folder =
        std::filesystem::path(m_DLDatas.front()->savePath()).parent_path().filename().string();
    if (folder.size() != 32) return;
    path = platform::foundation::AppHome::caches() + "/downloadlogs/" + folder + ".log";
  });
  return path;
}

DLActor::Lists DLActor::lists() {
  Lists out;
  runOnQueue([&] {
    for (auto& d : m_DLDatas)
      out.waiting.push_back(d->url());
    for (auto& [url, d] : m_hasDlledDatas)
      out.underWay.push_back(url);
    for (auto& [url, d] : m_dlFailedDatas)
      out.failed.push_back(url);
  });
  return out;
}
