/*
 * Keeps the installed callbacks and the review flag in one process-wide state under a single
 * mutex. Operations that use a callback copy it under the lock and call it after release, so the
 * callback may itself call into the port without deadlock.
 */
#include "app/Utility/VmpWebApiPort.h"

#include "platform/Reachability.h"

#include <mutex>

namespace {

struct WebApiPortState {
  std::mutex mutex;
  VmpWebApiPort::Runner runner;                   // guarded by mutex
  bool audit = false;                             // guarded by mutex
  std::function<void(bool)> audit_listener;       // guarded by mutex
  std::function<std::int64_t()> status_source;    // guarded by mutex
};

WebApiPortState& state() {
  // Left allocated for the life of the process, so calls made while other statics are destroyed at
  // exit still find it.
  static auto* s = new WebApiPortState();
  return *s;
}

} // namespace

void VmpWebApiPort::installRunner(Runner runner) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.runner = std::move(runner);
}

bool VmpWebApiPort::hasRunner() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<bool>(s.runner);
}

void VmpWebApiPort::asynRequestData(VmpApiRequest request, Completion completion) {
  Runner runner;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    runner = s.runner;
  }
  // Works on the copy, so a runner uninstalled meanwhile may still receive this request.
  if (runner) runner(std::move(request), std::move(completion));
}

void VmpWebApiPort::setIsAppAudit(bool audit) {
  std::function<void(bool)> listener;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.audit = audit;
    listener = s.audit_listener;
  }
  // Told on each set, even when the flag keeps its value.
  if (listener) listener(audit);
}

bool VmpWebApiPort::isAppAudit() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.audit;
}

// The new listener is not told the present flag; it hears from the next setIsAppAudit() on.
void VmpWebApiPort::installAuditListener(std::function<void(bool)> listener) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.audit_listener = std::move(listener);
}

std::int64_t VmpWebApiPort::currentNetworkStatus() {
  std::function<std::int64_t()> source;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    source = s.status_source;
  }
  if (source) return source();
  // The platform's number passes through unmapped, so its values must agree with those callers
  // expect.
  return static_cast<std::int64_t>(pf::Reachability::shared().current_status());
}

void VmpWebApiPort::installNetworkStatusSource(std::function<std::int64_t()> source) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.status_source = std::move(source);
}
