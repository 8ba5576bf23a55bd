#include "kernel/CVmThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "kernel/CVmScopedElapsed.h"
#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"

namespace {

// The pauses of a pass (settings "pool_inner_pause_ms", "pool_pause_ms" and,
// in slow mode, "pool_idle_pause_ms", 1 to 100), read once per process.
int64_t pause_setting(const char* name, int64_t fallback) {
  const long long v = VM::setting_int(name, fallback);
  return v >= 1 && v <= 100 ? static_cast<int64_t>(v) : fallback;
}

int64_t inner_pause_ms() {
  static const int64_t s_value = pause_setting("pool_inner_pause_ms", CVmThreadPool::kInnerPauseMs);
  return s_value;
}

int64_t pass_pause_ms() {
  static const int64_t s_value = pause_setting("pool_pause_ms", CVmThreadPool::kPauseMs);
  return s_value;
}

int64_t slow_pause_ms() {
  static const int64_t s_value = pause_setting("pool_idle_pause_ms", CVmThreadPool::kSlowPauseMs);
  return s_value;
}

} // namespace

CVmThreadPool::~CVmThreadPool() {
  stop();
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  if (m_thread.joinable()) m_thread.join();
}

CVmThreadPool& CVmThreadPool::instance() {
  // Leaked on purpose: services on other threads may still reach it while
  // static objects are destroyed at process exit.
  static CVmThreadPool* const s_pool = new CVmThreadPool();
  return *s_pool;
}

int32_t CVmThreadPool::add_resource(CVmThreadResource* resource, int32_t flag) {
  if (resource == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (flag == kAlsoPriority &&
      std::find(m_priority.begin(), m_priority.end(), resource) == m_priority.end()) {
    m_priority.push_back(resource);
  }
  if (std::find(m_main.begin(), m_main.end(), resource) != m_main.end()) return -1;
  m_main.push_back(resource);
  return 0;
}

int32_t CVmThreadPool::remove_resource(CVmThreadResource* resource) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (auto it = std::find(m_main.begin(), m_main.end(), resource); it != m_main.end())
    m_main.erase(it);
  if (auto it = std::find(m_priority.begin(), m_priority.end(), resource); it != m_priority.end()) {
    m_priority.erase(it);
  }
  return 0;
}

int32_t CVmThreadPool::start() {
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  if (m_thread.joinable()) return 0;
  m_thread = std::thread([this] {
    while (!m_stop.load())
      run_pass();
  });
  return 0;
}

int32_t CVmThreadPool::stop() {
  m_stop.store(true);
  return 0;
}

void CVmThreadPool::run_all(const std::vector<CVmThreadResource*>& list) {
  // Indexed on purpose: a run() may append to the list (reached in this same
  // pass) or remove other resources from it.
  for (size_t i = 0; i < list.size(); ++i) {
    CVmThreadResource* resource = list[i];
    // An exception out of one resource's run() would end the pool thread and
    // with it every service of the kernel (UI socket, web server, tasks):
    // the player and the application would wait on a kernel that answers
    // nothing. It is logged and the pass goes on.
    try {
      resource->run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "thread pool: run() of resource %p threw: %s\n",
                   static_cast<void*>(resource), e.what());
    } catch (...) {
      std::fprintf(stderr, "thread pool: run() of resource %p threw a non-standard exception\n",
                   static_cast<void*>(resource));
    }
  }
}

CVmThreadPool::PassResult CVmThreadPool::run_pass() {
  PassResult result;
  {
    CVmScopedElapsed probe(kPassProbeId, kSlowPassThresholdMs);
    // The lock is held through both lists and the pause between them: a
    // caller adding or removing a resource waits for the pass's run steps.
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      run_all(m_priority);
      sleep_ms(inner_pause_ms(), &m_stop);
      run_all(m_main);
    }
    result.run_steps_ms = probe.finish();
    result.slow_pass = probe.over_threshold();
  }
  sleep_ms(m_slow.load() ? slow_pause_ms() : pass_pause_ms(), &m_stop);
  return result;
}

std::vector<CVmThreadResource*> CVmThreadPool::main_list() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_main;
}

std::vector<CVmThreadResource*> CVmThreadPool::priority_list() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_priority;
}
