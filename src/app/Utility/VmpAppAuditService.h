#pragma once
// The review-status switch. Each application version starts in review mode
// (auditIsOpened() YES: review-mode API hosts, downloads to the caches
// folder, the music item in the channel list ...) until the service answers
// request key 136 with status "0" (published); that answer is remembered per
// version under "velmorin_publish_status<version>" in the user defaults, so a
// published version never asks again. Status "1" keeps review mode and asks
// again 20, 40, 60 ... 200 s after each answer, at most 10 times per run (a
// failed request too); any other status stops asking for this run and posts
// "AuditClosedNotification".
//
// Answers arrive on the web API's queues, retries run on the serial queue
// "RequestAuditStatusQueue" after delays on the platform clock; the
// notifications are posted on whichever of those handles the answer.

#include "app/Utility/VmpAppVerifyInfo.h"
#include "app/Utility/VmpNetworkServiceAudit.h"
#include "platform/Queue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VmpAppAuditService : public std::enable_shared_from_this<VmpAppAuditService> {
public:
  static constexpr const char* kAuditClosedNotification = "AuditClosedNotification";
  static constexpr const char* kAuditMusicInfoLoadSuccessNotification =
      "AuditMusicInfoLoadSuccessNotification";
  static constexpr std::uint64_t kRequestKey = 136;
  static constexpr int kMaxRetries = 10;
  static constexpr double kFirstRetryDelay = 20.0;
  static constexpr double kRetryDelayStep = 20.0;

  static std::shared_ptr<VmpAppAuditService> sharedInstance();
  // Forgets the object and the process-wide retry counters (tests).
  static void releaseInstance();

  // The defaults key of this application version.
  static std::string publishStatusKey();

  bool auditIsOpened() const { return !m_isPublishStatus.load(); }
  // The music item of the last answer that did not say "published", as its
  // properties by name ("mid", "name", "icon1" ...); nil when there is none.
  pf::Value appAuditmusicInfo() const;

  // At launch, on the main thread: asks, waits at most about 0.1 s for the
  // answer, then tells the API which hosts to use.
  void refreshAuditStatusIfNeed();
  void refreshNetworkInterfaceRequestServer();
  void requestAction();
  void requestAuditStatusFinished(const std::shared_ptr<VmpAppVerifyInfo>& answer);
  void retryRequestAuditStatus(const std::shared_ptr<VmpAppVerifyInfo>& answer);
  void retryRequestAction();
  void stopRetryRequest();

  bool isWaitingResponse() const { return m_isWaitingResponse.load(); }
  void setIsWaitingResponse(bool waiting) { m_isWaitingResponse = waiting; }
  bool isRequestFinished() const { return m_isRequestFinished.load(); }

  // Retries scheduled in this run (tests, diagnostics).
  static int retryCount();

private:
  VmpAppAuditService();

  std::atomic<bool> m_isPublishStatus{false};
  std::atomic<bool> m_isWaitingResponse{false};
  std::atomic<bool> m_isRequestFinished{false};
  mutable std::mutex m_mutex;
  std::shared_ptr<VmpVerifyMusicItem> m_musicInfoDic;             // guarded by m_mutex
  std::shared_ptr<platform::dispatch::Queue> m_retryRequestQueue; // guarded by m_mutex
  std::uint64_t m_retryGeneration = 0;                            // guarded by m_mutex
};
