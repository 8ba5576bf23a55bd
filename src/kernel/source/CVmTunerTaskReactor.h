#pragma once
// CVmTunerTaskReactor: asks one locator host about one hash, on a thread of
// its own: up to kMaxAttempts HTTP queries, the first at once, each later one
// at least kRetrySeconds (kernel clock) after the previous one ended. The
// first answer with addresses ends it; every attempt sends a "tunv" visit
// report. At the end it announces the hash (again, after a failure, so that
// addresses other hosts found go out) and tells its announce task.
//
// Owned by its announce task, which joins it before deleting it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "foundation/VmTimer.h"
#include "kernel/source/tuner_query_session.h"
#include "kernel/source/tuner_reply.h"

class CVmTunerTaskAnnounce;

class CVmTunerTaskReactor {
public:
  static constexpr int kMaxAttempts = 3;
  static constexpr double kRetrySeconds = 3.0;

  // `hash`: 20 raw bytes; `host`: "name[:port]" or a dotted address.
  CVmTunerTaskReactor(CVmTunerTaskAnnounce* task, std::string hash, std::string host);
  ~CVmTunerTaskReactor();
  CVmTunerTaskReactor(const CVmTunerTaskReactor&) = delete;
  CVmTunerTaskReactor& operator=(const CVmTunerTaskReactor&) = delete;

  void start();
  void resume() { m_stop = false; }
  void stop() { m_stop = true; }
  void join();
  void set_reply(std::string body) { m_reply.set_body(std::move(body)); }
  std::string key() const { return m_hash; }
  const std::string& host() const { return m_host; }
  int attempts() const { return m_attempts; }

  // "http://" + host + "/query/v1/mp4/" + upper-case hex of the hash + ".json".
  static std::string query_url(const std::string& host, const std::string& hash);

private:
  void run();
  int attempt(const std::string& url);

  VM::timer m_stopwatch;
  std::thread m_thread;
  CVmTunerTaskAnnounce* m_task; // not owned; outlives the reactor
  std::string m_hash;
  std::string m_host;
  tuner_query_session m_session;
  tuner_reply m_reply;
  bool m_first = true;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_attempts{0};
};
