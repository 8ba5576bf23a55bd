/*
 * Runs the launch-time crash steps behind one lock-guarded shared instance. initlizeCrashHandler
 * zips what earlier runs left and arms the handlers, so reportCrashLog should follow it to find
 * the new zips. The component is optional and takes part in these steps only if it was set
 * beforehand.
 */
#include "app/CommonService/VMCrashManager.h"

#include "app/CommonService/VMCrashHandler.h"
#include "app/Utility/VMLog.h"
#include "platform/Clock.h"

#include <mutex>

namespace {

std::mutex& sharedMutex() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VMCrashManager>& sharedSlot() {
  static auto* s = new std::shared_ptr<VMCrashManager>();
  return *s;
}

} // namespace

std::shared_ptr<VMCrashManager> VMCrashManager::sharedInstance() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  // The constructor is private, so make_shared cannot reach it.
  if (!slot) slot.reset(new VMCrashManager());
  return slot;
}

void VMCrashManager::releaseInstance() {
  std::lock_guard lock(sharedMutex());
  sharedSlot().reset();
}

void VMCrashManager::setCrashReporterComponent(std::shared_ptr<VmpCrashReporterComponent> component) {
  m_component = std::move(component);
}

void VMCrashManager::handleCrashReport() {
  if (!m_component) return;
  std::string error;
  if (auto data = m_component->loadPendingCrashReportData(&error)) {
    VMCrashHandler::saveCrashLogFromCache(*data, platform::Clock::current()->wall_now());
  } else {
    VMLog("Could not load crash report: %1%", error);
  }
  m_component->purgePendingCrashReport();
}

void VMCrashManager::initlizeCrashHandler() {
  if (m_component && m_component->hasPendingCrashReport()) handleCrashReport();
  if (m_component) {
    std::string error;
    if (!m_component->enableCrashReporter(&error)) VMLog("Warning: Could not enable crash reporter: %1%", error);
  }
  // Runs before the handlers are installed, so they cannot append to the file while it is being
  // read and truncated.
  VMCrashHandler::collectPreviousCrash();
  VMCrashHandler::setDefaultCrashHandler();
}

void VMCrashManager::reportCrashLog() { m_logReporter.report(); }

void VMCrashManager::appTerminated() { VMCrashHandler::appTerminated(); }
