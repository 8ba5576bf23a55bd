/*
 * Guards the behaviour log with a switch and moves its work to one serial queue. getUploadConfig
 * asks the server and can only turn the switch on; until then addAUBLog and reportUBLog return
 * without queueing anything. Lines and upload passes share the queue, so a pass starts after the
 * lines handed in before it.
 */
#include "app/CommonService/VMUBLogManager.h"

#include "app/CommonService/VMLogUploadDistribute.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/Dispatch.h"

#include <mutex>

namespace {

std::mutex& ubLogManagerSharedMutex() {
  // Allocated and never freed, so the mutex still works while other static objects are being
  // destroyed at exit.
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VMUBLogManager>& ubLogManagerSharedSlot() {
  static auto* s = new std::shared_ptr<VMUBLogManager>();
  return *s;
}

} // namespace

std::shared_ptr<VMUBLogManager> VMUBLogManager::sharedInstance() {
  std::lock_guard lock(ubLogManagerSharedMutex());
  auto& slot = ubLogManagerSharedSlot();
  // The constructor is private, so make_shared could not reach it.
  if (!slot) slot.reset(new VMUBLogManager());
  return slot;
}

void VMUBLogManager::releaseInstance() {
  std::shared_ptr<VMUBLogManager> old;
  {
    std::lock_guard lock(ubLogManagerSharedMutex());
    // Moving out leaves the slot empty; the next sharedInstance call then makes a new manager with
    // the switch off again.
    old = std::move(ubLogManagerSharedSlot());
  }
  // Waits outside the lock, so other threads can use sharedInstance while the old queue drains.
  if (old) old->waitUntilIdle();
}

VMUBLogManager::VMUBLogManager()
    : m_ubQueue(platform::dispatch::create_serial_queue("VMUBLogManager")) {}

void VMUBLogManager::getUploadConfig() {
  std::weak_ptr<VMUBLogManager> weak = weak_from_this();
  m_ubQueue->async([weak] {
    VmpApiRequest request;
    request.requestKey = VMLogUploadDistribute::kRequestKey;
    VmpWebApiPort::asynRequestData(std::move(request), [weak](const VmpApiResult& result) {
      auto self = weak.lock();
      // A failed request leaves the switch as it was, and the weak pointer keeps a pending request
      // from prolonging the manager's life.
      if (!self || result.returnType != 0) return;
      const bool on = VMCheckUBLogUploadResult::fromDictionary(result.returnObj).enablesLog();
      self->m_ubQueue->async([weak, on] {
        // An answer of "off" is ignored here, so it does not undo an earlier "on".
        if (auto me = weak.lock(); me && on) me->m_canUpload.store(true);
      });
    });
  });
}

void VMUBLogManager::addAUBLog(const std::string& text) {
  if (!m_canUpload.load()) return;
  // The captured self keeps m_logEntity alive until the line is written.
  m_ubQueue->async([this, self = shared_from_this(), text] { m_logEntity.addAUBLog(text); });
}

void VMUBLogManager::reportUBLog() {
  if (!m_canUpload.load() || VmpWebApiPort::currentNetworkStatus() != 1) return;
  m_ubQueue->async([this, self = shared_from_this()] { m_logReporter.report(); });
}

void VMUBLogManager::waitUntilIdle() {
  m_ubQueue->sync([] {});
}
