/*
 * Groups requests that share one performer and reports when the group has run empty. addRequest()
 * lists a request and passes it to the performer; requestCompleted() takes it off the list and
 * runs the finish block once nothing is left. The list, delegate and block share one mutex, which
 * is released before calling into requests or the block.
 */
#include "app/Utility/VmpHttpRequestQueue.h"

#include "app/Utility/VmpHttpRequest.h"
#include "app/Utility/VmpHttpRequestPerformer.h"

#include <algorithm>

VmpHttpRequestQueue::VmpHttpRequestQueue() : m_performer(VmpHttpRequestPerformer::create()) {}

std::shared_ptr<VmpHttpRequestQueue> VmpHttpRequestQueue::create() {
  return std::shared_ptr<VmpHttpRequestQueue>(new VmpHttpRequestQueue());
}

void VmpHttpRequestQueue::addRequest(std::shared_ptr<VmpHttpRequest> request) { addRequest(std::move(request), nullptr); }

void VmpHttpRequestQueue::addRequest(std::shared_ptr<VmpHttpRequest> request,
                                     std::shared_ptr<platform::dispatch::Queue> queue) {
  if (!request) return;
  // The queue is handed over as a weak reference because the list owns the request. It must be
  // set, and the request listed, before the push: a request that ends quickly could otherwise
  // complete before it is on the list.
  request->setQueue(weak_from_this());
  {
    std::lock_guard lock(m_mutex);
    m_requestArray.push_back(request);
  }
  request->pushToPerformer(m_performer, std::move(queue));
}

void VmpHttpRequestQueue::setMaxConcurrentOperationCount(int64_t count) {
  m_performer->setMaxConcurrentOperationCount(count);
}

void VmpHttpRequestQueue::cancelAllRequest() {
  std::vector<std::shared_ptr<VmpHttpRequest>> listed;
  {
    std::lock_guard lock(m_mutex);
    // The list is emptied under the lock but cancelled outside it, so a cancellation that comes
    // back into the queue can't block on m_mutex.
    listed.swap(m_requestArray);
  }
  for (auto& request : listed) request->clearDelegatesAndCancel();
}

void VmpHttpRequestQueue::reset() {
  {
    // The delegate and block are dropped before cancelling, so completions caused by the
    // cancellation find no block to run.
    std::lock_guard lock(m_mutex);
    m_delegate.reset();
    m_queueDidFinishSelector = nullptr;
  }
  m_bytesDownloaded.store(0);
  cancelAllRequest();
}

void VmpHttpRequestQueue::setDelegate(std::weak_ptr<VmpHttpRequestDelegate> delegate) {
  std::lock_guard lock(m_mutex);
  m_delegate = std::move(delegate);
}

std::shared_ptr<VmpHttpRequestDelegate> VmpHttpRequestQueue::delegate() const {
  std::lock_guard lock(m_mutex);
  return m_delegate.lock();
}

void VmpHttpRequestQueue::setQueueDidFinishSelector(std::function<void()> block) {
  std::lock_guard lock(m_mutex);
  m_queueDidFinishSelector = std::move(block);
}

std::vector<std::shared_ptr<VmpHttpRequest>> VmpHttpRequestQueue::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requestArray;
}

size_t VmpHttpRequestQueue::requestCount() const {
  std::lock_guard lock(m_mutex);
  return m_requestArray.size();
}

void VmpHttpRequestQueue::requestCompleted(const std::shared_ptr<VmpHttpRequest>& request) {
  std::function<void()> finished;
  {
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_requestArray.begin(), m_requestArray.end(), request);
    if (it != m_requestArray.end()) m_requestArray.erase(it);
    // The block is copied under the lock and called after it, so it may add requests or reset the
    // queue. It stays set and runs each time a completion leaves the list empty: with two requests
    // listed, the second to complete triggers it.
    if (m_requestArray.empty()) finished = m_queueDidFinishSelector;
  }
  if (finished) finished();
}
