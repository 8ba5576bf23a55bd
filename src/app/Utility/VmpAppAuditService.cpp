/*
 * Asks the service whether this version is published and keeps the API's choice of hosts in step
 * with the answer. requestAction sends the request, its callback passes the answer to
 * requestAuditStatusFinished, and retryRequestAuditStatus then either ends the cycle or schedules
 * requestAction again. Flags are atomics because launch, answers and retries may run on different
 * threads; the music item, the queue and the generation share m_mutex. The retry count and delay
 * belong to the process and outlive a stopped cycle.
 */
#include "app/Utility/VmpAppAuditService.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Dispatch.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

std::mutex& app_audit_service_instance_mutex() {
  // Allocated and never freed, so code running late at process exit still finds the mutex.
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VmpAppAuditService>& app_audit_service_instance_slot() {
  static auto* slot = new std::shared_ptr<VmpAppAuditService>();
  return *slot;
}

// Shared by the whole process, not per object.
std::atomic<int> g_retry_count{0};
std::atomic<double> g_retry_delay{VmpAppAuditService::kFirstRetryDelay};

} // namespace

std::shared_ptr<VmpAppAuditService> VmpAppAuditService::sharedInstance() {
  std::lock_guard lock(app_audit_service_instance_mutex());
  auto& slot = app_audit_service_instance_slot();
  // The constructor is private, so make_shared cannot reach it. The object must be owned by a
  // shared_ptr because requestAction calls shared_from_this.
  if (!slot) slot.reset(new VmpAppAuditService());
  return slot;
}

void VmpAppAuditService::releaseInstance() {
  // The object is moved out under the lock but stopped and released after it, so neither step runs
  // with the instance mutex held.
  std::shared_ptr<VmpAppAuditService> old;
  {
    std::lock_guard lock(app_audit_service_instance_mutex());
    old = std::move(app_audit_service_instance_slot());
  }
  if (old) old->stopRetryRequest();
  g_retry_count = 0;
  g_retry_delay = kFirstRetryDelay;
}

int VmpAppAuditService::retryCount() { return g_retry_count.load(); }

std::string VmpAppAuditService::publishStatusKey() {
  return "velmorin_publish_status" + VMUtility_SystemInfo::appVersion();
}

VmpAppAuditService::VmpAppAuditService() {
  m_isPublishStatus = VmpAppStores::defaults().bool_for_key(publishStatusKey());
}

pf::Value VmpAppAuditService::appAuditmusicInfo() const {
  std::lock_guard lock(m_mutex);
  return m_musicInfoDic ? m_musicInfoDic->toValue() : pf::Value();
}

void VmpAppAuditService::refreshAuditStatusIfNeed() {
  requestAction();
  // The launch waits briefly so that a quick answer picks the hosts of the
  // very first requests; a slow one switches them when it comes.
  for (int i = 0; i < 10 && !m_isRequestFinished.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // If the wait ran out, this sets the review hosts for now; a later answer calls it again.
  refreshNetworkInterfaceRequestServer();
}

void VmpAppAuditService::refreshNetworkInterfaceRequestServer() {
  VmpWebApiPort::setIsAppAudit(auditIsOpened());
}

void VmpAppAuditService::requestAction() {
  if (m_isPublishStatus.load()) {
    // Ends the launch wait at once, as no answer is going to come.
    m_isRequestFinished = true;
    return;
  }
  // Cleared before sending; clearing it afterwards could wipe out the mark of an answer that came
  // immediately.
  m_isRequestFinished = false;
  VmpApiRequest request;
  request.requestKey = kRequestKey;
  // A pending request does not keep the service alive, and an answer for a released one is
  // dropped.
  std::weak_ptr<VmpAppAuditService> weak = shared_from_this();
  VmpWebApiPort::asynRequestData(std::move(request), [weak](const VmpApiResult& result) {
    auto self = weak.lock();
    if (!self) return;
    // The answer is loaded by the entity rules, as every reply entity is.
    std::shared_ptr<VmpAppVerifyInfo> answer;
    // A failure or a reply that is no dictionary leaves the answer null, which the retry step
    // treats like status "1".
    if (result.returnType == 0 && result.returnObj.if_dictionary()) {
      answer = std::make_shared<VmpAppVerifyInfo>();
      answer->loadFromDic(result.returnObj);
    }
    self->requestAuditStatusFinished(answer);
  });
}

void VmpAppAuditService::requestAuditStatusFinished(
    const std::shared_ptr<VmpAppVerifyInfo>& answer) {
  if (answer) {
    if (answer->status == "0") {
      m_isPublishStatus = true;
      VmpAppStores::defaults().set(publishStatusKey(), true);
    } else {
      std::lock_guard lock(m_mutex);
      m_musicInfoDic = answer->channel;
    }
  }
  // The exchange reads and clears the flag in one step, so each setting gives one notification,
  // even when the request failed.
  if (m_isWaitingResponse.exchange(false))
    VmpAppStores::center().post(kAuditMusicInfoLoadSuccessNotification);
  m_isRequestFinished = true;
  refreshNetworkInterfaceRequestServer();
  retryRequestAuditStatus(answer);
}

void VmpAppAuditService::retryRequestAuditStatus(const std::shared_ptr<VmpAppVerifyInfo>& answer) {
  // Status "0" takes this branch too, so a published answer also posts the closed notification.
  if (answer && answer->status != "1") {
    stopRetryRequest();
    VmpAppStores::center().post(kAuditClosedNotification);
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    if (!m_retryRequestQueue)
      m_retryRequestQueue = platform::dispatch::create_serial_queue("RequestAuditStatusQueue");
  }
  // Called after the lock is released, because it takes the same non-recursive mutex.
  retryRequestAction();
}

void VmpAppAuditService::retryRequestAction() {
  if (g_retry_count.load() >= kMaxRetries) {
    stopRetryRequest();
    return;
  }
  std::shared_ptr<platform::dispatch::Queue> queue;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(m_mutex);
    queue = m_retryRequestQueue;
    // Read under the same lock as the queue, so a later stop is noticed by comparing generations.
    generation = m_retryGeneration;
  }
  if (!queue) return;
  const double delay = g_retry_delay.load();
  std::weak_ptr<VmpAppAuditService> weak = shared_from_this();
  platform::dispatch::after_seconds(delay, queue, [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->m_mutex);
      if (self->m_retryGeneration != generation) return; // stopped meanwhile
    }
    // The lock has ended by now; handling the answer takes m_mutex again.
    self->requestAction();
  });
  g_retry_count += 1;
  // The delay just used was 20 the first time, so 40 is stored for the next retry and the tenth
  // waits 200 s.
  g_retry_delay = delay + kRetryDelayStep;
}

void VmpAppAuditService::stopRetryRequest() {
  std::lock_guard lock(m_mutex);
  m_retryRequestQueue.reset();
  // Dropping the queue reference does not cancel a block already scheduled; the new number makes
  // that block return without asking. The retry count stays, so stopping does not grant further
  // attempts.
  ++m_retryGeneration;
}
