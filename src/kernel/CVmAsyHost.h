#pragma once
// Asynchronous host resolver. Name resolution blocks and scheduling code must
// not, so callers queue a name (push) and later look up the cached address
// (lookup), retrying until it is there. One thread of its own resolves the
// queue, at most one name per 100 ms.
//
// It also keeps the preset hosts (setting "resolver_preset_hosts") warm: every
// network-status notification other than 0 queues them again, in order. The
// start sequence registers the singleton with the network-status indicator;
// this class does not know the indicator.
//
// Threads: push/lookup from any thread; notifications from the indicator's
// threads; resolution only on the resolver thread, outside the lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/CVmNsiObserver.h"

class CVmAsyHost : public CVmNsiObserver {
public:
  // Host name (narrow) to IPv4 address in network byte order, 0 on failure.
  using Resolver = std::function<uint32_t(const std::string& host)>;

  static constexpr int64_t kPassPauseMs = 100;

  // A resolver that is not running yet; `resolver` defaults to resolve_host
  // (the system resolver under the kernel's resolver lock, first IPv4 address).
  explicit CVmAsyHost(Resolver resolver = Resolver());
  // Stops and joins the thread when one runs.
  ~CVmAsyHost() override;
  CVmAsyHost(const CVmAsyHost&) = delete;
  CVmAsyHost& operator=(const CVmAsyHost&) = delete;

  // The process-wide resolver; the first call creates it and starts its thread.
  static CVmAsyHost& instance();
  // Stops, joins and deletes the singleton (shutdown and tests).
  static void destroy_instance();

  // Starts the resolver thread (once).
  void start();
  void stop();

  // Queues the name (again); a cached result for it is dropped so that lookup
  // answers -1 until the new resolution. Returns 0.
  int32_t push(const std::wstring& name);
  // -1 when the name has no result (never pushed, or queued again since),
  // else the address (network byte order) as a signed 32-bit value, 0 when the
  // resolution failed. An address of 255.255.255.255 reads as -1.
  int32_t lookup(const std::wstring& name) const;
  // Any status but 0 queues the preset hosts in order. Returns 0.
  int32_t on_network_status(int32_t status) override;

  // One resolver step without waiting or pausing: takes the first queued
  // name, resolves it and caches the result unless one is already cached.
  // False when the queue was empty (the wake event is then reset).
  bool resolve_next();
  size_t queued() const;

  // The preset host names from the settings table, in order.
  static std::vector<std::wstring> preset_hosts();

private:
  void thread_main();
  void set_event();
  void wait_event();

  const Resolver m_resolver;

  // Guarded by m_mutex.
  mutable std::recursive_mutex m_mutex;
  std::deque<std::wstring> m_queue;
  std::map<std::wstring, uint32_t> m_cache;

  // The manual-reset wake event.
  std::mutex m_event_mutex;
  std::condition_variable m_event_cv;
  bool m_event_set = false; // guarded by m_event_mutex

  std::atomic<bool> m_stop{false};
  std::mutex m_thread_mutex; // guards m_thread
  std::thread m_thread;
};

// push / lookup on the singleton.
int32_t asy_host_push(const std::wstring& name);
int32_t asy_host_lookup(const std::wstring& name);
