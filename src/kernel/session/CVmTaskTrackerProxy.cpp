/*
 * Queues announce, stop and scrape requests by task hash and passes them to the task-tracker
 * client from step(), which then works through the replies collected since the last step.
 * Announces are limited per time window and scrapes to one per interval, while stops go out
 * without a limit. Separate waiting maps hold start times, from which the answer time of announces
 * and scrapes is reported. Hashes are raw bytes held in strings, and turn into hex only for
 * output.
 */
#include "kernel/session/CVmTaskTrackerProxy.h"

#include <cstdio>

#include "kernel/CVmScopedElapsed.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/session/VmTrackerProxyServices.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kTaskTrackerProxyDumpCategory = 16;
constexpr int kPeerListLog = 206;
constexpr int kScrapeLog = 208;

// Keeps the low 32 bits of the millisecond clock; the values serve only as stamps to subtract or
// compare.
int32_t now32() { return static_cast<int32_t>(now_ms()); }

// Uses at most kSize bytes of the hash, and the smaller size keeps a short string from being read
// past its end.
std::string hex_of(const std::string& hash) {
  return VM::peer(hash.data(), std::min<size_t>(hash.size(), VM::peer::kSize)).to_hex();
}

void task_tracker_proxy_dump(const std::string& text) {
  if (dump_enabled(kTaskTrackerProxyDumpCategory)) dump_write(kTaskTrackerProxyDumpCategory, text);
}

// Sends "dt=<kind>&ih=..&itl=.." and the log record for one answered request.
void report_wait(const char* kind, int log_id, const std::string& hex, int32_t waited) {
  char text[512] = {};
  std::snprintf(text, sizeof(text), "dt=%s&ih=%s&itl=%d", kind, hex.c_str(), waited);
  tracker_proxy_services().report_record(text);
  if (log_enabled(log_id)) log_write(log_id, VM::format("%1%|%2%", hex, waited));
}

} // namespace

// Returns -1 when the services have no client; otherwise the result of start(), which gets this
// object in both of its roles.
int CVmTaskTrackerProxy::attach() {
  IVmTrackerProxyServices& services = tracker_proxy_services();
  tracker_common::i_task_visitor* client = services.task_visitor();
  std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
  m_client = client;
  if (client == nullptr) return -1;
  return client->start(this, this);
}

int CVmTaskTrackerProxy::detach() {
  std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
  // The client belongs to the services, so it is destroyed through them. Clearing the pointer
  // under the same lock keeps dispatch_tracker_list() from using a destroyed client, and makes a
  // second detach do nothing.
  if (m_client != nullptr) tracker_proxy_services().destroy_task_visitor();
  m_client = nullptr;
  return 0;
}

int CVmTaskTrackerProxy::mark_stopped() {
  m_stopped = true;
  return 0;
}

// Keeps two times per hash: the waiting map holds the first, to measure the answer time, and the
// request map the latest, to order it against a stop. Announced at 1000 and again at 4000, a reply
// handled at 6000 counts as 5000 ms. The request maps take no lock here, so this method,
// stop_task() and step() must not overlap.
int CVmTaskTrackerProxy::announce_task(const std::string& hash) {
  const int32_t now = now32();
  {
    std::lock_guard<std::recursive_mutex> lock(m_announce_wait_mutex);
    m_announces_waiting.emplace(hash, now); // an older time stays
  }
  auto it = m_announce_requests.find(hash);
  if (it != m_announce_requests.end()) {
    it->second = now;
    task_tracker_proxy_dump(VM::format("update announce time stamp|hash=%1%|", hex_of(hash)));
  } else {
    m_announce_requests.emplace(hash, now);
    task_tracker_proxy_dump(VM::format("insert announce time stamp|hash=%1%|", hex_of(hash)));
  }
  return 0;
}

// No start time is noted here: unlike an announce, a scrape's wait counts from its sending in
// dispatch_scrape().
int CVmTaskTrackerProxy::scrape_task(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_scrape_mutex);
  task_tracker_proxy_dump(VM::format("insert scrape time stamp|hash=%1%|", hex_of(hash)));
  m_scrape_requests.insert(hash);
  return 0;
}

int CVmTaskTrackerProxy::stop_task(const std::string& hash) {
  const int32_t now = now32();
  {
    std::lock_guard<std::recursive_mutex> lock(m_announce_wait_mutex);
    // A peer list that still arrives after the stop is then delivered but no longer timed. A
    // queued announce stays, and dispatch_requests() settles the order by the stamps.
    m_announces_waiting.erase(hash);
  }
  auto it = m_stop_requests.find(hash);
  if (it != m_stop_requests.end()) {
    it->second = now;
    task_tracker_proxy_dump(VM::format("update stop time stamp|hash=%1%|", hex_of(hash)));
  } else {
    m_stop_requests.emplace(hash, now);
    task_tracker_proxy_dump(VM::format("insert stop time stamp|hash=%1%|", hex_of(hash)));
  }
  return 0;
}

int CVmTaskTrackerProxy::step() {
  CVmScopedElapsed probe(13, 200);
  dispatch_requests();
  handle_replies();
  return 0;
}

void CVmTaskTrackerProxy::dispatch_tracker_list() {
  if (!m_trackers_wanted && m_tracker_list_timer.elapsed() <= kTrackerListSeconds) return;
  IVmTrackerProxyServices& services = tracker_proxy_services();
  // The version is read before the list. Should the list be renewed in between, the newer content
  // goes out under the older number and is simply sent again at the next check.
  const int version = services.tracker_list_version();
  if (version > m_applied_list_version) {
    m_applied_list_version = version;
    tracker_list_info_t list;
    services.tracker_list(list);
    std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
    if (m_client != nullptr) m_client->set_trackers(list);
    m_trackers_wanted = false;
  }
  m_tracker_list_timer.restart();
}

void CVmTaskTrackerProxy::dispatch_requests() {
  CVmScopedElapsed probe(22, 500);
  dispatch_tracker_list();
  bool scrapes_empty;
  {
    std::lock_guard<std::recursive_mutex> lock(m_scrape_mutex);
    scrapes_empty = m_scrape_requests.empty();
  }
  if (m_announce_requests.empty() && scrapes_empty && m_stop_requests.empty()) return;
  // A window is not tied to a fixed rhythm: a new one begins with the first pass that has work
  // after the old one ran out.
  if (m_announce_window.elapsed() > kWindowSeconds) {
    m_announces_in_window = 0;
    m_announce_window.restart();
  }
  // Announces over the limit stay queued for a later step.
  while (m_announces_in_window < kAnnouncesPerWindow && !m_announce_requests.empty()) {
    auto announce = m_announce_requests.begin();
    // Copied, because the entry that owns the key is erased below while the hash is still in use.
    const std::string hash = announce->first;
    const auto stop = m_stop_requests.find(hash);
    if (stop != m_stop_requests.end()) {
      task_tracker_proxy_dump(
          VM::format("announce exist with stop|hash=%1%|an_time=%2%|st_time=%3%|", hex_of(hash),
                     announce->second, stop->second));
      // The later request must reach the client last. Stop at 100 and announce at 200: the stop
      // goes first, here. Stop at 300 and announce at 200: the stop is left for the loop at the
      // end of this pass. Equal stamps count as stop first.
      if (stop->second <= announce->second) {
        task_tracker_proxy_dump(VM::format("erase stop|hash=%1%|", hex_of(hash)));
        CVmTaskTrackerStub::stop(hash);
        m_stop_requests.erase(stop);
      }
    }
    CVmTaskTrackerStub::announce(hash);
    m_announce_requests.erase(hash);
    ++m_announces_in_window;
  }
  dispatch_scrape();
  for (const auto& [hash, stamp] : m_stop_requests) CVmTaskTrackerStub::stop(hash);
  m_stop_requests.clear();
}

// Sends at most one scrape per interval, and none unless the network status is connected.
void CVmTaskTrackerProxy::dispatch_scrape() {
  if (tracker_proxy_services().network_status() != kConnected) return;
  if (m_scrape_timer.elapsed() <= kScrapeSeconds) return;
  std::string sent;
  {
    std::lock_guard<std::recursive_mutex> lock(m_scrape_mutex);
    if (!m_scrape_requests.empty()) {
      sent = *m_scrape_requests.begin();
      task_tracker_proxy_dump(VM::format("dispatch scrape task|hash=%1%|", hex_of(sent)));
      CVmTaskTrackerStub::scrape(sent);
      m_scrape_requests.erase(m_scrape_requests.begin());
    }
  }
  // The hash is carried out of the block above so that the scrape lock and the wait lock are not
  // held together. Empty means nothing was sent.
  if (!sent.empty()) {
    // A scrape already waiting keeps its time: the wait is measured from
    // the first one sent.
    std::lock_guard<std::recursive_mutex> wait_lock(m_scrape_wait_mutex);
    m_scrapes_waiting.emplace(sent, now32());
  }
  // Restarts even when nothing was queued, so a scrape requested just afterwards waits out a full
  // interval.
  m_scrape_timer.restart();
}

void CVmTaskTrackerProxy::handle_replies() {
  CVmScopedElapsed probe(52, 200);
  IVmTrackerProxyServices& services = tracker_proxy_services();
  queues results = take_results();
  for (auto& record : results.peer_lists) {
    // The length is given explicitly because a hash may contain zero bytes; the key must match the
    // raw form the requests were queued with.
    const std::string hash(reinterpret_cast<const char*>(record->hash.data()), VM::peer::kSize);
    {
      std::lock_guard<std::recursive_mutex> lock(m_announce_wait_mutex);
      const auto it = m_announces_waiting.find(hash);
      // Only the first list after an announce is timed; later ones find no entry but are still
      // delivered.
      if (it != m_announces_waiting.end()) {
        report_wait("rpi", kPeerListLog, record->hash.to_hex(), now32() - it->second);
        m_announces_waiting.erase(it);
      }
    }
    // The move gives the record away, so it has to be its last use.
    services.deliver_peer_list(std::move(record));
  }
  for (const auto& state : results.scrapes) {
    const std::string hash(reinterpret_cast<const char*>(state->hash), VM::peer::kSize);
    const VM::peer id(state->hash, VM::peer::kSize);
    {
      std::lock_guard<std::recursive_mutex> lock(m_scrape_wait_mutex);
      const auto it = m_scrapes_waiting.find(hash);
      if (it != m_scrapes_waiting.end()) {
        report_wait("rpis", kScrapeLog, id.to_hex(), now32() - it->second);
        m_scrapes_waiting.erase(it);
      }
    }
    // The hint gets the sum first and then the first figure alone: 3 and 9 are passed as 12 and 3.
    services.set_rate_hint(id, static_cast<int32_t>(state->figures[0] + state->figures[1]),
                           static_cast<int32_t>(state->figures[0]));
  }
  // Errors come after the scrape results on purpose of order: if one batch holds both for a hash,
  // the result has already taken the waiting entry and the error no longer marks the rate as
  // missing.
  for (const auto& error : results.errors) {
    const std::string hash(reinterpret_cast<const char*>(error->hash.data()), VM::peer::kSize);
    std::lock_guard<std::recursive_mutex> lock(m_scrape_wait_mutex);
    const auto it = m_scrapes_waiting.find(hash);
    // An error for a hash with no scrape waiting is passed over, so a repeated error is reported
    // and marked once.
    if (it == m_scrapes_waiting.end()) continue;
    report_wait("rpis", kScrapeLog, error->hash.to_hex(), now32() - it->second);
    m_scrapes_waiting.erase(it);
    services.mark_rate_missing(error->hash);
  }
}
