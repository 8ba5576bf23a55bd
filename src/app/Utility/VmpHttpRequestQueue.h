#pragma once
// A group of requests with a performer of its own (its own in-flight limit
// and wait lists). Keeps each request it was given until its result has been
// reported, counts the body bytes its GET requests download, and calls a
// block when its last request has completed.
//
// Threads: any. The request list is guarded by one lock; the finish block is
// called on the thread that reported the last result (the requests' callback
// queue), after the lock has been let go, so it may add requests again.

#include "app/Utility/VmpHttpRequestDelegate.h"
#include "platform/Queue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VmpHttpRequest;
class VmpHttpRequestPerformer;

class VmpHttpRequestQueue : public std::enable_shared_from_this<VmpHttpRequestQueue> {
public:
  static std::shared_ptr<VmpHttpRequestQueue> create();

  // addRequest(request, main queue).
  void addRequest(std::shared_ptr<VmpHttpRequest> request);
  // Null requests are ignored; a null queue is the main queue.
  void addRequest(std::shared_ptr<VmpHttpRequest> request, std::shared_ptr<platform::dispatch::Queue> queue);
  void setMaxConcurrentOperationCount(int64_t count);
  // Clears the delegates and blocks of every listed request, cancels it, and
  // empties the list at once.
  void cancelAllRequest();
  // Delegate none, bytes 0, finish block none, then cancelAllRequest.
  void reset();

  void setDelegate(std::weak_ptr<VmpHttpRequestDelegate> delegate);
  std::shared_ptr<VmpHttpRequestDelegate> delegate() const;
  void setQueueDidFinishSelector(std::function<void()> block);
  uint64_t bytesDownloadedSoFar() const { return m_bytesDownloaded.load(); }
  std::vector<std::shared_ptr<VmpHttpRequest>> requests() const;
  size_t requestCount() const;

  // Called by the requests.
  void requestFinished(const std::shared_ptr<VmpHttpRequest>& request) { requestCompleted(request); }
  void requestFailed(const std::shared_ptr<VmpHttpRequest>& request) { requestCompleted(request); }
  void receiveNewBytes(uint64_t bytes) { m_bytesDownloaded.fetch_add(bytes); }

private:
  VmpHttpRequestQueue();
  void requestCompleted(const std::shared_ptr<VmpHttpRequest>& request);

  const std::shared_ptr<VmpHttpRequestPerformer> m_performer;
  std::atomic<uint64_t> m_bytesDownloaded{0};

  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<VmpHttpRequest>> m_requestArray; // guarded by m_mutex
  std::weak_ptr<VmpHttpRequestDelegate> m_delegate;            // guarded by m_mutex
  std::function<void()> m_queueDidFinishSelector;              // guarded by m_mutex
};
