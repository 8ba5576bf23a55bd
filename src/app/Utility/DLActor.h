#pragma once
// Downloads a list of files to disk a few at a time (3 by default, 1 to 10),
// checks each finished file with a checker, keeps failed and interrupted
// items for the next start, measures the speed once a second and reports to
// a delegate on the delegate's thread.
//
// Every state change runs on the one shared queue of all batch downloaders
// (DLActorDispatchQueue), so no lock guards the lists. Transfers are
// VmpFileDownloader requests (resumed from the temporary file) in a
// VmpHttpRequestQueue that reports back on that queue.
//
// Ownership: held by shared_ptr; queued steps hold it. Destroying it stops
// the batch (inline when that happens on the shared queue, else by a
// synchronous step on it) and gives back its use of the shared queue.
//
// An item whose headers or redirect the checker refuses is failed at once and
// its request cancelled, so no late body can land after its files were
// deleted. An error page (a status the downloader does not store) is judged
// as a finished download, so the base checker refuses it and its files go.

#include "app/Utility/DLActorChecker.h"
#include "app/Utility/DLActorData.h"
#include "app/Utility/DLActorDelegate.h"
#include "app/Utility/VmpHttpRequestDelegate.h"
#include "platform/Queue.h"
#include "platform/TimerSource.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VmpHttpRequestQueue;

class DLActor : public VmpHttpRequestDelegate, public std::enable_shared_from_this<DLActor> {
public:
  // Why an item failed (inside the actor only).
  enum class FailReason {
    kHeaderRejected = 0,
    kRedirectRejected = 1,
    kConnectionFailure = 2,
    kTimedOut = 3,
    kCancelled = 4,
    kFinishRejected = 5,
    kOther = 6,
  };
  static constexpr uint64_t kDefaultMaxConcurrentCount = 3;
  static constexpr uint64_t kMostConcurrentCount = 10;
  static constexpr size_t kSpeedSamples = 5;

  static std::shared_ptr<DLActor> initWithDLDatas(std::vector<std::shared_ptr<DLActorData>> datas,
                                                  std::shared_ptr<DLActorChecker> validChecker);
  ~DLActor() override;

  // Stores the delegate weakly. When no delegate thread is set yet, the
  // caller's becomes it: events go back to the queue that set the delegate
  // (the main queue from the main thread, a serial queue from its blocks).
  void setDelegate(std::weak_ptr<DLActorDelegate> delegate);
  // Names the delegate thread directly (held weakly: once the queue is gone,
  // events are dropped).
  void setDelegateThread(const std::shared_ptr<platform::dispatch::Queue>& queue);
  std::shared_ptr<platform::dispatch::Queue> delegateThread() const;
  void setContinueDLIfOneFailed(bool value) { m_continueDLIfOneFailed.store(value); }
  bool continueDLIfOneFailed() const { return m_continueDLIfOneFailed.load(); }
  void setIsPriorDLFailedData(bool value) { m_isPriorDLFailedData.store(value); }
  bool isPriorDLFailedData() const { return m_isPriorDLFailedData.load(); }
  void setMaxConcurrentCount(uint64_t value) { m_maxConcurrentCount.store(value); }
  uint64_t maxConcurrentCount() const { return m_maxConcurrentCount.load(); }
  bool isRunning() const { return m_isRunning.load(); }

  // Begins or resumes the batch, as a step on the shared queue.
  void start();
  // Stops the batch as a step on the shared queue and reports downloadCancelled.
  void cancel();
  // Stops the batch now, without an event.
  void fourceStop();

  // Diagnostic hooks; they do nothing.
  void log_dl(const std::string&) {}
  void log_dl_create() {}
  // Where a download log of this batch would go: "downloadlogs/<folder>.log"
  // in the caches folder, the folder being the one holding the first waiting
  // item's save path when its name is 32 characters long; none otherwise.
  std::optional<std::string> log_filePath();

  // Test view, read on the shared queue: URLs waiting, under way, failed.
  struct Lists {
    std::vector<std::string> waiting;
    std::vector<std::string> underWay;
    std::vector<std::string> failed;
  };
  Lists lists();

  // VmpHttpRequestDelegate: answers of the item requests, on the shared queue.
  void didReceiveResponseHeaders(const std::shared_ptr<VmpHttpRequest>& request,
                                 const VmpHttpResponse::Headers& headers) override;
  void willRedirectToURL(const std::shared_ptr<VmpHttpRequest>& request,
                         const std::optional<std::string>& url) override;
  void requestFinished(const std::shared_ptr<VmpHttpRequest>& request) override;
  void requestFailed(const std::shared_ptr<VmpHttpRequest>& request) override;

private:
  DLActor(std::vector<std::shared_ptr<DLActorData>> datas,
          std::shared_ptr<DLActorChecker> validChecker);

  // All below run on m_queue.
  void doStart();
  void checkAndBeginANewRequest();
  void requestOneDataSuccess(const std::shared_ptr<VmpHttpRequest>& request);
  void requestOneDataFailed(const std::string& url, FailReason reason,
                            const std::shared_ptr<VmpHttpRequest>& request);
  void queueComplete();
  void stopLocked();
  void speedTick();
  void send(void (DLActorDelegate::*method)(const DLActorEvent&),
            std::shared_ptr<DLActorData> data = nullptr,
            std::optional<uint64_t> speed = std::nullopt);
  void runOnQueue(const std::function<void()>& step);

  std::shared_ptr<platform::dispatch::Queue> m_queue; // released at destruction
  const std::shared_ptr<DLActorChecker> m_validChecker;

  std::atomic<bool> m_isRunning{false};
  std::atomic<bool> m_continueDLIfOneFailed{false};
  std::atomic<bool> m_isPriorDLFailedData{true};
  std::atomic<uint64_t> m_maxConcurrentCount{kDefaultMaxConcurrentCount};

  mutable std::mutex m_delegateMutex;
  std::weak_ptr<DLActorDelegate> m_delegate;                 // guarded by m_delegateMutex
  std::weak_ptr<platform::dispatch::Queue> m_delegateThread; // guarded by m_delegateMutex

  // Touched only on m_queue.
  std::shared_ptr<VmpHttpRequestQueue> m_requestQueue;
  uint64_t m_concurrentCount = 0;
  std::deque<std::shared_ptr<DLActorData>> m_DLDatas;
  std::map<std::string, std::shared_ptr<DLActorData>> m_hasDlledDatas;
  std::map<std::string, std::shared_ptr<DLActorData>> m_dlFailedDatas;
  std::shared_ptr<platform::dispatch::TimerSource> m_speedTimer;
  int64_t m_waitingCount = 0;
  uint64_t m_lastBytesDownloadedSoFar = 0;
  std::deque<uint64_t> m_gatherredDLBytes;
};
