#pragma once
// CVmTunerTaskAnnounce: locating one hash. It runs one reactor per locator
// host (mode 0 on-demand: the two fixed hosts; mode 1 live: the live host)
// and, when both fixed hosts failed, one per stored locator address.
// States: 0 querying, 1 fallback due, 2 querying stored addresses or
// stopping, 3 finished (the visitor's worker reaps it).
//
// Owned by the visitor; reactor threads call on_reactor_done, the visitor's
// worker calls step; the task's mutex guards the reactor map and counters.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CVmTunerTaskReactor;

class CVmTunerTaskAnnounce {
public:
  enum State : int32_t { kQuerying = 0, kFallback = 1, kStopping = 2, kDone = 3 };

  // `hash`: 20 raw bytes; mode 0 on-demand, 1 live.
  CVmTunerTaskAnnounce(std::string hash, int32_t mode);
  ~CVmTunerTaskAnnounce();
  CVmTunerTaskAnnounce(const CVmTunerTaskAnnounce&) = delete;
  CVmTunerTaskAnnounce& operator=(const CVmTunerTaskAnnounce&) = delete;

  void start();
  void resume();
  void stop();
  // Joins and deletes every reactor. REQUIRES: not on a reactor thread.
  void release();
  std::string key() const { return m_hash; }
  // The fallback when due; the state after it.
  int32_t step();
  void on_reactor_done(int result);

  int32_t state();
  int32_t pending();
  int32_t failed();

  // The fixed locator hosts (settings "tuner_locator_host_1/2").
  static std::string fixed_host(int which);

private:
  void add_reactor(const std::string& host);

  std::recursive_mutex m_mutex;
  const std::string m_hash;
  std::map<std::string, std::unique_ptr<CVmTunerTaskReactor>> m_reactors; // guarded
  int32_t m_pending = 0;        // guarded
  int32_t m_failed = 0;         // guarded
  int32_t m_state = kQuerying;  // guarded
  const int32_t m_mode;
};
