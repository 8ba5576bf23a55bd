/*
 * Queries one host from a dedicated thread until an answer parses, the attempts run out or a stop
 * is asked for. run paces the tries and attempt does one of them: query, parse, then announce the
 * hash and remember the server's address. Both share m_stop, which a successful attempt sets
 * itself to make run leave its loop.
 */
#include "kernel/source/CVmTunerTaskReactor.h"

#include <arpa/inet.h>

#include "foundation/VmClock.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmText.h"
#include "kernel/source/CVmTunerTaskAnnounce.h"
#include "kernel/source/tuner_ip_store.h"
#include "kernel/source/tuner_ms_table.h"
#include "kernel/tracker/tunv_report.h"

CVmTunerTaskReactor::CVmTunerTaskReactor(CVmTunerTaskAnnounce* task, std::string hash, std::string host)
    : m_task(task), m_hash(std::move(hash)), m_host(std::move(host)) {}

CVmTunerTaskReactor::~CVmTunerTaskReactor() {
  m_stop = true;
  join();
}

std::string CVmTunerTaskReactor::query_url(const std::string& host, const std::string& hash) {
  return "http://" + host + "/query/v1/mp4/" + bytes_to_hex(hash) + ".json";
}

void CVmTunerTaskReactor::start() {
  if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
}

void CVmTunerTaskReactor::join() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

int CVmTunerTaskReactor::attempt(const std::string& url) {
  tunv_report report(m_hash, m_host, m_attempts);
  // The report would resolve "name:port" itself; the name alone resolves
  // without asking a name server for a text that cannot be a host.
  const std::string name = m_host.substr(0, m_host.find(':'));
  const uint32_t ip = resolve_host(name);
  if (ip != 0) report.set_server_ip(ip);
  std::string body;
  int result = m_session.query(url, body);
  // Restarted after the query returns, so the time a slow query takes does not count towards the
  // retry wait.
  m_stopwatch.restart();
  if (result != 200) {
    report.set_result(result);
    ++m_attempts;
    return result;
  }
  set_reply(std::move(body));
  const int read = m_reply.parse(m_hash);
  report.set_result(read);
  if (read != tuner_reply::kOk) {
    ++m_attempts;
    return read;
  }
  tuner_ms_table::instance().announce(m_hash);
  if (ip != 0) tuner_ip_store::instance().add(ntohl(ip));
  m_stop = true;
  return 0;
}

void CVmTunerTaskReactor::run() {
  // Stays -1 when a stop arrives before the first query, so the task counts this reactor as
  // failed.
  int result = -1;
  try {
    const std::string url = query_url(m_host, m_hash);
    // m_attempts counts failed tries only. Three failures include two waits of 3 seconds, so
    // giving up takes at least 6 seconds.
    while (!m_stop && m_attempts < kMaxAttempts) {
      if (m_first) {
        m_first = false;
      } else if (m_stopwatch.elapsed() < kRetrySeconds) {
        sleep_ms(20, &m_stop);
        continue;
      }
      result = attempt(url);
    }
  } catch (const std::exception&) {
    result = -1;
  }
  m_stop = true;
  if (result != 0) tuner_ms_table::instance().announce(m_hash);
  if (m_task != nullptr) m_task->on_reactor_done(result);
}
